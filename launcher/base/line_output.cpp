// Whole lines to a file descriptor in one write each.
#include "base/line_output.h"

#include "base/write_all.h"

namespace launcher {

bool WriteWholeLine(int fd, std::string line) {
  line += '\n';
  return WriteAll(fd, line.data(), line.size());
}

}  // namespace launcher
