// Whole lines to a file descriptor in one write each.
#include "base/line_output.h"

#include <unistd.h>

#include <atomic>
#include <new>

#include "base/write_all.h"

namespace launcher {
namespace {

std::atomic<ErrorLineFormat> errorLineFormat{nullptr};

}  // namespace

void SetErrorLineFormat(ErrorLineFormat format) { errorLineFormat.store(format); }

bool WriteWholeLine(int fd, std::string line) {
  if (const ErrorLineFormat format = errorLineFormat.load(); fd == STDERR_FILENO && format) {
    try {
      line = format(line);
    } catch (const std::bad_alloc&) {
      // Out of memory for the formatted line: the line as it stands.
    }
  }
  line += '\n';
  return WriteAll(fd, line.data(), line.size());
}

}  // namespace launcher
