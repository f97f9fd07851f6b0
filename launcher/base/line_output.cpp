// Whole lines to a file descriptor in one write each.
#include "base/line_output.h"

#include <unistd.h>

#include <atomic>

#include "base/write_all.h"

namespace launcher {
namespace {

std::atomic<ErrorLineFormat> errorLineFormat{nullptr};

}  // namespace

void SetErrorLineFormat(ErrorLineFormat format) { errorLineFormat.store(format); }

bool WriteWholeLine(int fd, std::string line) {
  if (const ErrorLineFormat format = errorLineFormat.load(); fd == STDERR_FILENO && format) {
    line = format(line);
  }
  line += '\n';
  return WriteAll(fd, line.data(), line.size());
}

}  // namespace launcher
