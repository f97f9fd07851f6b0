// Where the tool's debug output goes for the run: standard error (the
// platform's default), nowhere, or a file the launcher opens.
#include "debug_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <platform_seams.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include <report_failure.h>

namespace launcher {
namespace {

// Every byte of the line, so a line is never cut short by a partial write.
void WriteWholeLine(int fd, std::string_view line) {
  while (!line.empty()) {
    const ssize_t written = ::write(fd, line.data(), line.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return;  // a full disk loses debug lines, never the run
    }
    line.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

bool DebugOutput::Open(const LauncherOptions& options, std::string* error) {
  switch (options.debug) {
    case DebugTarget::StandardError:
      return true;
    case DebugTarget::Nowhere:
      platform::SetDebugOutputSink([](std::string_view) {});
      redirected_ = true;
      return true;
    case DebugTarget::File:
      break;
  }
  fd_ = ::open(options.debugPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    return platform::ReportFailure(
        error, "--debug=" + options.debugPath + ": cannot open: " + std::strerror(errno));
  }
  const int fd = fd_;
  platform::SetDebugOutputSink([fd](std::string_view line) { WriteWholeLine(fd, line); });
  redirected_ = true;
  return true;
}

DebugOutput::~DebugOutput() {
  if (redirected_) {
    platform::SetDebugOutputSink({});
  }
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

}  // namespace launcher
