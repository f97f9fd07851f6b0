// Signals and closing the main window from outside the UI thread: SIGTERM
// and every other catchable signal that would end the process end the program
// in an orderly way at any moment, start-up included; the launcher's own close requests reach the
// main window as soon as it exists.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace launcher {

class CloseRequests {
 public:
  // onFirstSignal runs on the watcher thread when the first signal arrives.
  explicit CloseRequests(std::function<void()> onFirstSignal = {});
  ~CloseRequests();
  CloseRequests(const CloseRequests&) = delete;
  CloseRequests& operator=(const CloseRequests&) = delete;

  // Blocks the ending signals (HUP INT QUIT TERM ALRM VTALRM PROF XCPU
  // XFSZ) in the calling thread, so every thread
  // started after this (SDL's too) inherits the mask and only the watcher
  // takes them; then starts the watcher. Call before any other thread
  // exists. False, with why (when given), when the watcher cannot start.
  bool Start(std::string* why);

  // Any thread: close the main window now, or when it appears.
  void Request();
  // The first signal taken, or 0.
  int FirstSignal() const { return firstSignal_.load(); }

  // While true, a signal also interrupts the blocking calls of the thread
  // that called Start (they fail with EINTR), so that a start-up stage stuck
  // on a FIFO or a device gives up. Only around stages that can take it.
  void InterruptStartup(bool enabled) { interruptStartup_.store(enabled); }

 private:
  void Watch();
  void Wake();
  void OnSignal(int signal, int sender);

  std::function<void()> onFirstSignal_;
  std::atomic<bool> pending_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<int> firstSignal_{0};
  std::atomic<bool> interruptStartup_{false};
  pthread_t startThread_{};
  std::thread watcher_;
};

// "SIGINT", "SIGTERM", ... for the ending signals, else "signal N".
std::string SignalName(int signal);

}  // namespace launcher
