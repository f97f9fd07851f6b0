// The three standard descriptors: a closed one gets /dev/null, so that a
// file opened later never takes its number.
#include "base/standard_fds.h"

#include <fcntl.h>
#include <unistd.h>

namespace launcher {
namespace {

bool guarded = false;
int standardInputFlags = -1;
bool closedAtStart[3] = {false, false, false};

}  // namespace

void GuardStandardFds() {
  standardInputFlags = ::fcntl(STDIN_FILENO, F_GETFL);
  guarded = true;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) {
      continue;
    }
    closedAtStart[fd] = true;
    // open takes the lowest free number, which is this one.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

int StandardInputFlagsAtStart() {
  return guarded ? standardInputFlags : ::fcntl(STDIN_FILENO, F_GETFL);
}

bool StandardFdWasClosed(int fd) { return fd >= 0 && fd <= 2 && closedAtStart[fd]; }

}  // namespace launcher
