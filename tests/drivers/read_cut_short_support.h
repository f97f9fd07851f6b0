// What the tests of reads cut short share: a read on a thread of its own,
// and the wait until that read sleeps waiting for its frame.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "camera_test_support.h"

namespace cameratest {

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

}  // namespace cameratest
