// Closing the main window from outside the UI thread: SIGINT and SIGTERM, and
// the launcher's own requests, delivered as soon as a main window exists.
#include "close_requests.h"

#include <platform_seams.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>

namespace launcher {
namespace {

// Private to the watcher: tells it to look at its flags again.
constexpr int CLOSE_WAKE_SIGNAL = SIGUSR1;
// While a close waits for a window to appear, how often to look for one.
constexpr long CLOSE_RETRY_NS = 20'000'000;
// Signals this close together are one request: `timeout` and shells send the
// same signal to the process and to its group, so it arrives twice at once.
constexpr auto CLOSE_REPEAT_GAP = std::chrono::seconds(1);

sigset_t WatchedSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, CLOSE_WAKE_SIGNAL);
  return signals;
}

}  // namespace

CloseRequests::CloseRequests() {
  const sigset_t signals = WatchedSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  watcher_ = std::thread([this] { Watch(); });
}

CloseRequests::~CloseRequests() {
  stopping_.store(true);
  Wake();
  watcher_.join();
}

void CloseRequests::Request() {
  pending_.store(true);
  Wake();
}

void CloseRequests::Wake() { pthread_kill(watcher_.native_handle(), CLOSE_WAKE_SIGNAL); }

void CloseRequests::Watch() {
  const sigset_t signals = WatchedSignals();
  std::chrono::steady_clock::time_point firstSignal;
  while (!stopping_.load()) {
    if (pending_.load() && platform::PostCloseRequest()) pending_.store(false);
    int signal = -1;
    if (pending_.load()) {
      const timespec retry{0, CLOSE_RETRY_NS};
      signal = sigtimedwait(&signals, nullptr, &retry);
    } else {
      signal = sigwaitinfo(&signals, nullptr);
    }
    if (signal != SIGINT && signal != SIGTERM) continue;
    const auto now = std::chrono::steady_clock::now();
    if (signalsSeen_.fetch_add(1) == 0) {
      firstSignal = now;
    } else if (now - firstSignal >= CLOSE_REPEAT_GAP) {
      // A later signal: the first did not end the program, so stop now.
      constexpr char message[] = "csi_app: second signal, stopping at once\n";
      [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
      ::_exit(128 + signal);
    }
    pending_.store(true);
  }
}

}  // namespace launcher
