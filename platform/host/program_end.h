// The moment WinMain returns, announced to the launcher's helper threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace launcher {

class ProgramEnd {
 public:
  void Announce() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
  }
  bool HasEnded() const {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  // True as soon as the program has ended; false after timeout otherwise.
  bool WaitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return ended_; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool ended_ = false;
};

}  // namespace launcher
