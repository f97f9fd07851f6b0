// Closing the main window from outside the UI thread: SIGINT and SIGTERM, and
// the launcher's own requests, delivered as soon as a main window exists.
#pragma once

#include <atomic>
#include <thread>

namespace launcher {

class CloseRequests {
 public:
  // Blocks SIGINT and SIGTERM in the calling thread, so every thread started
  // after this (SDL's too) inherits the mask and only the watcher takes
  // them; then starts the watcher. Construct before any other thread.
  CloseRequests();
  ~CloseRequests();
  CloseRequests(const CloseRequests&) = delete;
  CloseRequests& operator=(const CloseRequests&) = delete;

  // Any thread: close the main window now, or when it appears.
  void Request();
  // How many SIGINT/SIGTERM have arrived.
  int SignalsSeen() const { return signalsSeen_.load(); }

 private:
  void Watch();
  void Wake();

  std::atomic<bool> pending_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<int> signalsSeen_{0};
  std::thread watcher_;
};

}  // namespace launcher
