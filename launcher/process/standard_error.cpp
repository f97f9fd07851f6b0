// Standard error behind a relay: fd 2 becomes a pipe the relay empties into
// a non-blocking descriptor of what fd 2 was.
#include "process/standard_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "base/standard_fds.h"

namespace launcher {
namespace {

// A descriptor of the real standard error for the immediate stop. Once made it
// stays open for the life of the process and is only ever re-pointed
// (dup3), so the watcher can never write to a number closed under it.
std::atomic<int> immediateStopFd{-1};

void KeepForImmediateStop(int target) {
  const int mine = ::fcntl(target, F_DUPFD_CLOEXEC, 3);
  if (mine < 0) {
    return;
  }
  int expected = -1;
  if (!immediateStopFd.compare_exchange_strong(expected, mine)) {
    ::dup3(mine, expected, O_CLOEXEC);
    ::close(mine);
  }
}

// A description of the same output of its own, with O_NONBLOCK, so that the
// flag never reaches the shell or the other processes sharing fd 2. A FIFO
// whose reader has left, or a socket, cannot be opened again: a plain copy,
// written only as much as poll says it takes.
int NonBlockingCopy(int fd, const struct stat& status) {
  if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int reopened = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (reopened >= 0) {
      return reopened;
    }
  }
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

}  // namespace

void WriteErrorImmediately(const char* text, std::size_t size) noexcept {
  const int fd = immediateStopFd.load();
  [[maybe_unused]] const long written =
      WriteWithoutWaiting(fd >= 0 ? fd : STDERR_FILENO, text, size);
}

void StandardErrorRelay::Start() {
  struct stat status {};
  if (saved_ >= 0 || StandardFdWasClosed(STDERR_FILENO) || ::fstat(STDERR_FILENO, &status) != 0 ||
      S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
    return;
  }
  const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  const int target = saved >= 0 ? NonBlockingCopy(saved, status) : -1;
  int pipeFds[2] = {-1, -1};
  if (target < 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0 ||
      !relay_.Start(target, pipeFds[0], nullptr)) {
    for (int fd : {saved, target, pipeFds[0], pipeFds[1]}) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
    return;
  }
  KeepForImmediateStop(target);
  ::dup2(pipeFds[1], STDERR_FILENO);
  ::close(pipeFds[1]);
  saved_ = saved;
}

void StandardErrorRelay::Finish(std::chrono::milliseconds bound) {
  if (saved_ < 0) {
    return;
  }
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
  saved_ = -1;
  const RelayDrops drops = relay_.Finish(bound);
  if (drops.lines == 0) {
    return;
  }
  char line[200];
  const int length = std::snprintf(line, sizeof line,
                                   "csi_app: standard error did not take %" PRIu64
                                   " lines (%" PRIu64 " bytes); they were dropped\n",
                                   drops.lines, drops.bytes);
  if (length > 0) {
    WriteErrorImmediately(line,
                          std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1));
  }
}

}  // namespace launcher
