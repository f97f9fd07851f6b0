// --record=PATTERN: every delivered frame to its own file, written by a
// thread of its own behind a bounded queue, so the camera's reader only ever
// copies a frame or counts it as not written.
#pragma once

#include <camera_core/camera_figures.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace launcher {

struct RecordSummary {
  std::uint64_t written = 0;
  std::uint64_t notWritten = 0;  // not queued (the writer was behind) or the write failed
};
// Frames the run's recorder could not write so far; none when nothing records.
std::optional<std::uint64_t> RecordedNotWritten();
// "record: N frames written, M not written"
std::string FormatRecordSummary(const RecordSummary& summary);

// The summary is said once per recorder: by the orderly end or by the
// immediate stop, whichever takes the turn first (true for the one that may).
bool TakeRecordSummaryTurn();
// Async-signal-safe, for the immediate stop: when it takes the turn, the
// summary line of the recorder (the frames still queued counted as not
// written), newline included, into out; its length, or 0.
std::size_t FormatRecordSummaryForImmediateStop(char* out, std::size_t size) noexcept;

inline constexpr int RECORD_DEFAULT_WRITERS = 2;

struct RecorderOptions {
  std::size_t queueFrames = 8;  // frames copied and not yet written, at most (1 or more)
  // Threads writing frames at once (1 or more): page allocation in the file
  // system, not the copy, bounds one writer (see bench/record_bench.cpp).
  int writers = RECORD_DEFAULT_WRITERS;
  // Test seam: runs on the writing thread before each file is written (on
  // each of the writers, at once when there are several).
  std::function<void()> beforeWrite;
  // Where the first failure of each kind is reported, one line each; by
  // default standard error.
  std::function<void(const std::string& line)> report;
};

class FrameRecorder final : public DeliveredFrameObserver {
 public:
  // PATTERN must have passed CheckRecordPattern.
  explicit FrameRecorder(std::string pattern, RecorderOptions options = {});
  ~FrameRecorder() override;
  FrameRecorder(const FrameRecorder&) = delete;
  FrameRecorder& operator=(const FrameRecorder&) = delete;

  // The camera's reading thread: numbers the frame and copies it into a free
  // slot of the queue, or counts it as not written when none is free. A
  // frame of a pulled source (stamp.pulled) waits for a free slot instead.
  void OnFrameDelivered(const DeliveredFrame& frame) noexcept override;
  // Writes everything queued, stops the writer and returns the counts. Call
  // once no frame can arrive any more (the observer removed).
  RecordSummary Finish();

 private:
  struct Slot {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;
    std::uint64_t number = 0;
  };

  void WriteFrames();
  // Writes one frame under a temporary name, then renames it; false with
  // the cause in why (when given).
  bool WriteFrameFile(const Slot& slot, std::string* why) const;
  // Under mutex_: counts a frame the reader could not queue; the first is
  // reported by the writer, so the reader never formats or prints.
  void CountNotQueued(std::uint64_t number, const char* why);
  void CountNotWritten();  // under mutex_
  void Report(const std::string& line) const;

  const std::string pattern_;
  const RecorderOptions options_;
  const int digits_;
  const std::uint64_t numberLimit_;

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable slotFreed_;
  // Every slot is made up front; a slot's bytes belong to whoever holds its
  // index (the reader filling it, or the writer writing it), so neither
  // copies nor writes under the lock, and queueing allocates nothing.
  std::vector<Slot> slots_;
  std::vector<std::size_t> freeSlots_;  // indices
  std::vector<std::size_t> ring_;       // queued indices, oldest at ringHead_
  std::size_t ringHead_ = 0;
  std::size_t ringCount_ = 0;
  std::uint64_t nextNumber_ = 0;
  RecordSummary summary_;
  bool notQueuedSeen_ = false;
  std::uint64_t firstNotQueued_ = 0;
  const char* notQueuedWhy_ = nullptr;  // set until the writer has reported it
  bool outgrownSeen_ = false;      // the numbers ran out of digits: no frame is queued any more
  bool outgrownToReport_ = false;  // until the writer has said so
  bool reportedWrite_ = false;     // a write failure has been said
  bool stopping_ = false;
  std::vector<std::thread> writers_;
};

}  // namespace launcher
