// The moment WinMain returns, and a signal's request to stop,
// announced to the launcher's helper threads.
#pragma once

#include <atomic>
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
  // Any thread (the signal watcher): whatever the helpers are doing, they
  // leave it as soon as they look, and nothing half-done is kept.
  void RequestStop() {
    stopRequested_.store(true);
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
  }
  bool StopRequested() const { return stopRequested_.load(); }
  // True as soon as the program has ended or is to stop; false after timeout otherwise.
  bool WaitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return ended_ || stopRequested_.load(); });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool ended_ = false;
  std::atomic<bool> stopRequested_{false};
};

}  // namespace launcher
