// The signal watcher, in a child process of its own whose start-up is stuck
// in a wait nothing interrupts: the first signal bounds the orderly end, a
// second, different signal ends the process at once, and the same signal
// sent twice at once (to the process and to its group) counts once.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "process/close_requests.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int CHILD_BOUND_MS = 20000;

// A sanitized child takes its own time to exit (ThreadSanitizer's reports
// and runtime threads), which the bounds below would otherwise count as the
// watcher's; the messages still tell which way the child ended.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int EXIT_SLACK_MS = 2000;
#else
constexpr int EXIT_SLACK_MS = 0;
#endif

struct Ended {
  int status = -1;  // exit status; -1 when it did not exit by itself
  long long afterFirstMs = 0;
  std::string errors;
};

// The child starts the watcher, says so through the pipe, and then waits for
// ever in a way no signal interrupts (as a stuck driver start would).
// sendSignals sends what the case sends once the watcher runs.
template <typename Send>
Ended RunStuckChild(Send&& sendSignals) {
  char errorsPath[] = "/tmp/close_requests_XXXXXX";
  const int errorsFd = ::mkstemp(errorsPath);
  int ready[2];
  EXPECT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(errorsFd, STDERR_FILENO);
    launcher::CloseRequests requests;
    std::string why;
    if (!requests.Start(&why)) {
      ::_exit(99);
    }
    [[maybe_unused]] const ssize_t written = ::write(ready[1], "r", 1);
    sigset_t none;
    sigfillset(&none);
    pthread_sigmask(SIG_BLOCK, &none, nullptr);
    for (;;) {
      ::pause();
    }
  }
  char byte = 0;
  EXPECT_EQ(::read(ready[0], &byte, 1), 1);
  const auto first = Clock::now();
  sendSignals(child);
  Ended ended;
  const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  pollfd done{pidFd, POLLIN, 0};
  if (pidFd < 0 || ::poll(&done, 1, CHILD_BOUND_MS) != 1) {
    ::kill(child, SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ended.afterFirstMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - first).count();
  if (WIFEXITED(status)) {
    ended.status = WEXITSTATUS(status);
  }
  std::ifstream file(errorsPath);
  ended.errors.assign(std::istreambuf_iterator<char>(file), {});
  ::close(pidFd);
  ::close(errorsFd);
  ::close(ready[0]);
  ::close(ready[1]);
  ::unlink(errorsPath);
  return ended;
}

TEST(CloseRequests, AStuckOrderlyEndIsCutOffWithTheSignalledStatus) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    const Ended ended = RunStuckChild([signal](pid_t child) { ::kill(child, signal); });
    EXPECT_EQ(ended.status, 128 + signal) << launcher::SignalName(signal);
    EXPECT_EQ(ended.errors, "csi_app: the orderly stop took too long, stopping at once\n");
    EXPECT_LT(ended.afterFirstMs, 1000 + EXIT_SLACK_MS) << launcher::SignalName(signal);
  }
}

TEST(CloseRequests, ASecondSignalEndsAtOnce) {
  const Ended ended = RunStuckChild([](pid_t child) {
    ::kill(child, SIGTERM);
    ::kill(child, SIGINT);
  });
  // Both may be pending before the watcher takes one; whichever it takes
  // second ends the process, with its own status.
  EXPECT_TRUE(ended.status == 128 + SIGINT || ended.status == 128 + SIGTERM) << ended.status;
  EXPECT_EQ(ended.errors, "csi_app: second signal, stopping at once\n");
  EXPECT_LT(ended.afterFirstMs, 500 + EXIT_SLACK_MS);
}

TEST(CloseRequests, TheSameSignalTwiceAtOnceIsOneRequest) {
  // As `timeout` does: to the process, then to its group (here: twice to the process).
  const Ended ended = RunStuckChild([](pid_t child) {
    ::kill(child, SIGTERM);
    ::kill(child, SIGTERM);
  });
  EXPECT_EQ(ended.status, 128 + SIGTERM);
  EXPECT_EQ(ended.errors, "csi_app: the orderly stop took too long, stopping at once\n");
}

}  // namespace
