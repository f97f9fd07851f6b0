// --frame-log=PATH|-: one CSV line per frame the accounting saw, written by
// a thread of its own from a bounded queue, so the camera only ever copies
// an event or counts its lines as not written.
#pragma once

#include <camera_core/frame_accounting.h>

#include "options/launcher_options.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace launcher {

inline constexpr const char* FRAME_LOG_HEADER =
    "seq,capture_us,arrival_us,read_us,shown_us,bytes,outcome,rtp_lost";

// One line (with its newline) of each frame of the event's run, times in
// microseconds since startNs, empty where unknown. Pure.
std::string FormatFrameLogLines(const FrameEvent& event, std::int64_t startNs);

// True when the two paths name the same file: the same device and inode
// when both exist, else the same text. Looks at the file system.
bool NamesSameFile(const std::string& first, const std::string& second);

struct FrameLogSummary {
  std::uint64_t written = 0;
  std::uint64_t notWritten = 0;  // not queued (the writer was behind) or the write failed
};
// "frame-log: N lines written, M not written"
std::string FormatFrameLogSummary(const FrameLogSummary& summary);

struct FrameLogOptions {
  std::size_t queueEvents = 4096;  // events queued and not yet written, at most
  // Once the run is over, how long the writer keeps trying a file that takes
  // nothing (a pipe nobody reads) before it counts the rest as not written.
  int finishWaitMs = 2000;
  // Where the first failure is reported, one line; by default standard error.
  std::function<void(const std::string& line)> report;
};

class FrameLog final : public FrameEventSink {
 public:
  // Writes to fd (kept open by the caller until Finish), times since startNs.
  FrameLog(int fd, std::string name, std::int64_t startNs, FrameLogOptions options = {});
  ~FrameLog() override;
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;

  void OnFrameEvent(const FrameEvent& event) noexcept override;
  // Writes what is queued (bounded by waitMs, or finishWaitMs when not
  // given), stops the writer and returns the counts. Call once the sink is
  // removed.
  FrameLogSummary Finish(int waitMs = -1);

 private:
  void WriteEvents();
  // Writes text, a page at a time when the file can take it; the bytes
  // written, fewer than its size (with the cause reported once) when the
  // file took no more.
  std::size_t WriteText(const std::string& text);
  void Report(const std::string& line);

  const int fd_;
  const std::string name_;
  const std::int64_t startNs_;
  const FrameLogOptions options_;

  std::mutex mutex_;
  int finishWaitMs_ = 0;  // guarded; the bound Finish was given
  std::condition_variable queued_;
  std::vector<FrameEvent> ring_;  // made up front: queueing allocates nothing
  std::size_t ringHead_ = 0;
  std::size_t ringCount_ = 0;
  FrameLogSummary summary_;
  bool stopping_ = false;
  std::int64_t finishDeadlineNs_ = 0;  // once stopping_
  bool reported_ = false;              // the writer's own
  std::thread writer_;
};

// A run's --frame-log: the file opened at start-up (never one of the run's
// other files), the log installed as the accounting's sink, and at the end
// the sink removed, the rest written and the summary said on standard error.
class FrameLogOutput {
 public:
  FrameLogOutput() = default;
  ~FrameLogOutput();
  FrameLogOutput(const FrameLogOutput&) = delete;
  FrameLogOutput& operator=(const FrameLogOutput&) = delete;

  // Nothing to do without --frame-log. False with why in error.
  bool Open(const LauncherOptions& options, std::int64_t startNs, std::string* error);
  // Once no camera read can come any more; waitMs as FrameLog::Finish.
  void Finish(int waitMs = -1);

 private:
  int fd_ = -1;
  bool ownsFd_ = false;
  std::optional<FrameLog> log_;
};

}  // namespace launcher
