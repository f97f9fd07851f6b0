// Every byte of a buffer to a file descriptor.
#include "base/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace launcher {

bool WriteAll(int fd, const void* bytes, std::size_t size) {
  const auto* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t done = ::write(fd, at, size);
    if (done < 0 && errno == EINTR) {
      continue;
    }
    if (done < 0) {
      return false;
    }
    if (done == 0) {
      errno = ENOSPC;
      return false;
    }
    at += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace launcher
