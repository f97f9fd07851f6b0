// Signals and closing the main window from outside the UI thread: SIGTERM
// and every other catchable signal that would end the process end the program
// in an orderly way at any moment, start-up included; the launcher's own close requests reach the
// main window as soon as it exists.
#include "process/close_requests.h"

#include <platform_seams.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <system_error>

#include <report_failure.h>

#include "base/immediate_stop.h"
#include "base/part_file.h"
#include "base/resource_limits.h"
#include "base/thread_name.h"
#include "process/standard_error.h"

namespace launcher {
namespace {

using Clock = std::chrono::steady_clock;

// Private to the watcher: tells it to look at its flags again.
constexpr int CLOSE_WAKE_SIGNAL = SIGUSR1;
// Sent to the start-up thread so that a blocking call there returns EINTR.
constexpr int CLOSE_INTERRUPT_SIGNAL = SIGUSR2;
// While a close waits for a window to appear, how often to look for one.
constexpr long CLOSE_RETRY_NS = 20'000'000;
// `timeout` and shells send the same signal to the process and to its group,
// so one request can arrive twice from one sender at once: that is one
// signal. Anything else after the first is a second signal.
constexpr auto CLOSE_SAME_REQUEST_GAP = std::chrono::milliseconds(200);
// The orderly end after a signal takes far less; a stage stuck in a call that
// cannot be interrupted is not waited for longer than this.
constexpr auto CLOSE_ORDERLY_BOUND = std::chrono::milliseconds(800);

// Every signal whose default would end the process without a word and that
// a handler may take: each ends the run as SIGTERM does. SIGUSR1 and SIGUSR2
// are the watcher's own (above); SIGPIPE is ignored, a write's EPIPE says it.
struct EndingSignal {
  int number;
  const char* name;
};
constexpr EndingSignal ENDING_SIGNALS[] = {
    {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},
    {SIGTERM, "SIGTERM"}, {SIGALRM, "SIGALRM"}, {SIGVTALRM, "SIGVTALRM"},
    {SIGPROF, "SIGPROF"}, {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"},
};

bool IsEndingSignal(int signal) {
  return std::any_of(std::begin(ENDING_SIGNALS), std::end(ENDING_SIGNALS),
                     [signal](const EndingSignal& each) { return each.number == signal; });
}

sigset_t WatchedSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const EndingSignal& each : ENDING_SIGNALS) {
    sigaddset(&signals, each.number);
  }
  sigaddset(&signals, CLOSE_WAKE_SIGNAL);
  return signals;
}

void IgnoreInterrupt(int) {}

// Async-signal-safe: every part file removed, the recorder's summary if it
// still owes one, each line in one write that never waits (a full pipe or a
// FIFO nobody reads drops it), then the process ends at once.
[[noreturn]] void StopImmediately(const char* why, int signal) {
  RemovePartFiles();
  WriteImmediateStopLines(WriteErrorImmediately);
  char line[160] = "csi_app: ";
  std::strncat(line, why, sizeof line - std::strlen(line) - 2);
  std::strcat(line, "\n");
  WriteErrorImmediately(line, std::strlen(line));
  ::_exit(128 + signal);
}

}  // namespace

std::string SignalName(int signal) {
  for (const EndingSignal& each : ENDING_SIGNALS) {
    if (each.number == signal) {
      return each.name;
    }
  }
  return "signal " + std::to_string(signal);
}

CloseRequests::CloseRequests(std::function<void()> onFirstSignal)
    : onFirstSignal_(std::move(onFirstSignal)) {}

bool CloseRequests::Start(std::string* why) {
  struct sigaction interrupt {};
  interrupt.sa_handler = IgnoreInterrupt;  // no SA_RESTART: the blocked call fails with EINTR
  sigemptyset(&interrupt.sa_mask);
  sigaction(CLOSE_INTERRUPT_SIGNAL, &interrupt, nullptr);
  const sigset_t signals = WatchedSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  startThread_ = pthread_self();
  try {
    watcher_ = std::thread([this] {
      NameThisThread(THREAD_NAME_SIGNALS);
      Watch();
    });
  } catch (const std::system_error& error) {
    return platform::ReportFailure(
        why, "cannot start the signal watcher: " + ExplainResourceFailure(error));
  } catch (const std::bad_alloc&) {
    return platform::ReportFailure(why, "cannot start the signal watcher: out of memory");
  }
  return true;
}

CloseRequests::~CloseRequests() {
  if (!watcher_.joinable()) {
    return;
  }
  stopping_.store(true);
  Wake();
  watcher_.join();
}

void CloseRequests::Request() {
  pending_.store(true);
  Wake();
}

void CloseRequests::Wake() {
  if (watcher_.joinable()) {
    pthread_kill(watcher_.native_handle(), CLOSE_WAKE_SIGNAL);
  }
}

void CloseRequests::Watch() {
  const sigset_t signals = WatchedSignals();
  int lastSender = -1;
  Clock::time_point firstAt;
  bool bounded = false;
  while (!stopping_.load()) {
    if (pending_.load() && platform::PostCloseRequest()) {
      pending_.store(false);
    }
    if (bounded && Clock::now() - firstAt >= CLOSE_ORDERLY_BOUND) {
      StopImmediately("the orderly stop took too long, stopping at once", firstSignal_.load());
    }
    // Again on every pass: a signal that came just before a start-up stage
    // entered its blocking call did not interrupt it.
    if (bounded && interruptStartup_.load()) {
      pthread_kill(startThread_, CLOSE_INTERRUPT_SIGNAL);
    }
    siginfo_t info{};
    int signal = -1;
    if (pending_.load() || bounded) {
      const timespec retry{0, CLOSE_RETRY_NS};
      signal = sigtimedwait(&signals, &info, &retry);
    } else {
      signal = sigwaitinfo(&signals, &info);
    }
    if (!IsEndingSignal(signal)) {
      continue;
    }
    const auto now = Clock::now();
    if (firstSignal_.load() == 0) {
      firstSignal_.store(signal);
      firstAt = now;
      lastSender = info.si_pid;
      bounded = true;
      pending_.store(true);
      if (interruptStartup_.load()) {
        pthread_kill(startThread_, CLOSE_INTERRUPT_SIGNAL);
      }
      if (onFirstSignal_) {
        onFirstSignal_();
      }
      continue;
    }
    if (signal == firstSignal_.load() && info.si_pid == lastSender &&
        now - firstAt < CLOSE_SAME_REQUEST_GAP) {
      continue;  // the same request, sent to the process and to its group
    }
    StopImmediately("second signal, stopping at once", signal);
  }
}

}  // namespace launcher
