// What the tests of reads cut short share: a read on a thread of its own,
// the wait until that read sleeps waiting for its frame, and the cut of
// such a read with what it must then be.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "camera_core/camera_figures.h"
#include "camera_core/frame_accounting.h"
#include "camera_test_support.h"

namespace cameratest {

// How long a test waits for a read to fall asleep, on a loaded machine.
constexpr auto CUT_TEST_BOUND = std::chrono::seconds(20);

// CLOCK_MONOTONIC, the clock of every frame time.
inline std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One read of the camera on its own thread, its outcome and when it ended
// (CLOCK_MONOTONIC, the clock of every frame time).
class ReadOnThread {
 public:
  ReadOnThread(HANDLE camera, GuardedBuffer& buffer)
      : thread_([this, camera, &buffer] {
          tid_.store(::gettid());
          result_ = ReadFrame(camera, buffer);
          endedNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
        }) {}
  ~ReadOnThread() { Join(); }

  // Until the read sleeps (the kernel's state S of its thread), or the
  // bound passes; the read may also have ended by then.
  bool WaitUntilAsleep(std::chrono::seconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
      const pid_t tid = tid_.load();
      if (tid != 0 && ThreadState(tid) == 'S') {
        return true;
      }
      std::this_thread::yield();
    }
    return false;
  }
  ReadResult Join() {
    if (thread_.joinable()) {
      thread_.join();
    }
    return result_;
  }
  std::int64_t EndedNs() const { return endedNs_; }

 private:
  static char ThreadState(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // After the name in parentheses, which may hold spaces: " S ...".
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
  }

  std::atomic<pid_t> tid_{0};
  ReadResult result_{};
  std::int64_t endedNs_ = 0;
  std::thread thread_;
};

// A read of camera left waiting for a frame due at dueNs, then the cut of
// every read: false when the machine reached the cut only after the frame
// was due (the caller then skips). Otherwise the read must have been
// refused as aborted, written nothing and ended before the frame was due.
inline bool CutShortAWaitingRead(HANDLE camera, GuardedBuffer& buffer, std::int64_t dueNs) {
  ReadOnThread read(camera, buffer);
  EXPECT_TRUE(read.WaitUntilAsleep(CUT_TEST_BOUND));
  const std::int64_t cutNs = NowNs();
  CutShortCameraReads();
  const ReadResult result = read.Join();
  if (cutNs >= dueNs) {
    return false;
  }
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, ERROR_OPERATION_ABORTED);
  EXPECT_EQ(result.bytesReturned, 0u);
  EXPECT_TRUE(buffer.UntouchedFrom(0));
  EXPECT_LT(read.EndedNs(), dueNs);
  return true;
}

// The figures after one delivered read and a cut one: the cut read counts
// nowhere.
inline void ExpectOneDeliveredReadAndNothingElse() {
  const CameraFigures figures = ReadCameraFigures();
  EXPECT_EQ(figures.reads, 1u);
  EXPECT_EQ(figures.delivered, 1u);
  EXPECT_EQ(figures.empty, 0u);
  const FrameAccounting accounting = ReadFrameAccounting();
  EXPECT_EQ(accounting.lost, 0u);
  EXPECT_EQ(accounting.skipped, 0u);
  EXPECT_EQ(accounting.corrupt, 0u);
}

}  // namespace cameratest
