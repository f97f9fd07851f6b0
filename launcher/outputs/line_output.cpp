// Whole lines to a file descriptor in one write each.
#include "outputs/line_output.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace launcher {
namespace {

std::atomic<ErrorLineFormat> errorLineFormat{nullptr};

}  // namespace

void SetErrorLineFormat(ErrorLineFormat format) { errorLineFormat.store(format); }

bool WriteWholeLine(int fd, std::string line) {
  // Loaded once, so the null test and the call use the same pointer even if another thread changes
  // it meanwhile.
  if (const ErrorLineFormat format = errorLineFormat.load(); fd == STDERR_FILENO && format) {
    line = format(line);
  }
  line += '\n';
  const char* data = line.data();
  std::size_t left = line.size();
  // A write may take only part: 10 of 25 bytes leaves 15, sent from data + 10.
  while (left > 0) {
    const ssize_t done = ::write(fd, data, left);
    if (done < 0 && errno == EINTR) {
      continue;
    }
    // Zero counts as failure too, or the loop could spin forever.
    if (done <= 0) {
      return false;
    }
    data += done;
    left -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace launcher
