// The parts a run of the viewer is made of, each undoing itself: the
// script's file, the teardown of the display and camera, the recording, the
// script runner's thread, and the interruptible start-up step. Only the
// launcher's top level includes it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <camera_core/camera_figures.h>
#include <platform_seams.h>
#include <report_failure.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "base/line_output.h"
#include "base/resource_limits.h"
#include "base/standard_fds.h"
#include "base/thread_name.h"
#include "camera_wiring.h"
#include "options/camera_kinds.h"
#include "outputs/frame_recorder.h"
#include "process/close_requests.h"
#include "process/exit_status.h"
#include "process/program_end.h"

namespace launcher {

// The script's file, opened before anything starts so that a wrong path is
// a launcher error; standard input stays open. Opened without blocking: a
// FIFO nobody writes to yet must not hold start-up, and the reader polls.
class ScriptFile {
 public:
  bool Open(const std::string& path, std::string* error) {
    if (path == "-") {
      // A closed standard input would let the next file opened take fd 0.
      const int flags = StandardInputFlagsAtStart();
      if (flags < 0) {
        return platform::ReportFailure(error, "--script=-: standard input is closed");
      }
      if ((flags & O_ACCMODE) == O_WRONLY) {
        return platform::ReportFailure(error, "--script=-: standard input is not open for reading");
      }
      // Refused at once, as --script=PATH refuses it, not after the program ran.
      struct stat input {};
      if (::fstat(STDIN_FILENO, &input) == 0 && S_ISDIR(input.st_mode)) {
        return platform::ReportFailure(
            error, std::string("--script=-: cannot read standard input: ") + std::strerror(EISDIR));
      }
      fd_ = STDIN_FILENO;
      return true;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
      return platform::ReportFailure(error,
                                     "--script=" + path + ": cannot open: " + std::strerror(errno));
    }
    owned_ = true;
    struct stat status {};
    if (::fstat(fd_, &status) == 0 && S_ISDIR(status.st_mode)) {
      return platform::ReportFailure(
          error, "--script=" + path + ": cannot read: " + std::strerror(EISDIR));
    }
    return true;
  }
  ~ScriptFile() {
    if (owned_) {
      ::close(fd_);
    }
  }
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool owned_ = false;
};

// Undoes what start-up set up, in reverse, however far it got.
class Teardown {
 public:
  void CameraActive(const CameraChoice& camera) { camera_ = camera; }
  void SdlOpen() { sdl_ = true; }
  ~Teardown() {
    if (camera_) {
      DeactivateChosenCamera(*camera_);
    }
    platform::SetDisplay(nullptr);
    if (sdl_) {
      platform::CloseSdlDisplay();
    }
  }

 private:
  std::optional<CameraChoice> camera_;
  bool sdl_ = false;
};

// --record: the recorder, installed as the cameras' delivered-frame observer
// for as long as it lives.
class Recording {
 public:
  explicit Recording(const std::string& pattern) {
    if (pattern.empty()) {
      return;
    }
    recorder_.emplace(pattern);
    AddDeliveredFrameObserver(&*recorder_);
  }
  ~Recording() { Finish(); }
  // Once no camera read can come any more: the queue written, the summary
  // line out.
  void Finish() {
    if (!recorder_ || finished_) {
      return;
    }
    finished_ = true;
    RemoveDeliveredFrameObserver(&*recorder_);
    const RecordSummary summary = recorder_->Finish();
    if (TakeRecordSummaryTurn()) {  // unless an immediate stop has said it
      WriteWholeLine(STDERR_FILENO, FormatRecordSummary(summary));
    }
  }

 private:
  std::optional<FrameRecorder> recorder_;
  bool finished_ = false;
};

// The script runner's thread: whatever happens, WinMain's end is announced
// and the thread joined before the launcher goes on.
class RunnerThread {
 public:
  explicit RunnerThread(ProgramEnd& end) : end_(end) {}
  ~RunnerThread() { Finish(); }
  bool Start(std::function<void()> body, std::string* why) {
    try {
      thread_ = std::thread([body = std::move(body)] {
        NameThisThread(THREAD_NAME_SCRIPT);
        body();
      });
    } catch (const std::system_error& error) {
      return platform::ReportFailure(
          why, "cannot start the script runner: " + ExplainResourceFailure(error));
    } catch (const std::bad_alloc&) {
      return platform::ReportFailure(why, "cannot start the script runner: out of memory");
    }
    return true;
  }
  void Finish() {
    end_.Announce();
    if (thread_.joinable()) {
      thread_.join();
    }
  }

 private:
  ProgramEnd& end_;
  std::thread thread_;
};

// A start-up step that may wait on a file, a FIFO or a device: a signal
// interrupts it, and then decides the status; a step that fails by itself is
// a launcher error in its own words. True when the run goes on.
inline bool RunInterruptible(CloseRequests& closeRequests, RunOutcome& outcome,
                             const std::function<bool(std::string*)>& step) {
  std::string error;
  closeRequests.InterruptStartup(true);
  const bool done = closeRequests.FirstSignal() == 0 && step(&error);
  closeRequests.InterruptStartup(false);
  outcome.signal = closeRequests.FirstSignal();
  if (!done && outcome.signal == 0) {
    outcome.launcherError = error;
  }
  return done && outcome.signal == 0;
}

}  // namespace launcher
