// Script lines read from a file descriptor (a file or standard input) without
// blocking past the program's end.
#include "script_source.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace launcher {
namespace {

// How often a wait for typed or piped input looks whether the program ended.
constexpr int SOURCE_POLL_SLICE_MS = 50;

}  // namespace

bool ScriptSource::Fill(const ProgramEnd& end) {
  while (!finished_) {
    pollfd ready{fd_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, SOURCE_POLL_SLICE_MS);
    if (polled < 0 && errno != EINTR) {
      error_ = std::strerror(errno);
      finished_ = true;
      break;
    }
    if (polled <= 0) {
      if (end.HasEnded()) return false;
      continue;
    }
    char chunk[4096];
    const ssize_t got = ::read(fd_, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      error_ = std::strerror(errno);
      finished_ = true;
    } else if (got == 0) {
      finished_ = true;
    } else {
      pending_.append(chunk, static_cast<std::size_t>(got));
      return true;
    }
  }
  return false;
}

std::optional<std::string> ScriptSource::NextLine(const ProgramEnd& end) {
  for (;;) {
    const auto newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    if (!Fill(end)) {
      // A last line without a newline still counts, unless reading failed.
      if (!finished_ || !error_.empty() || pending_.empty()) return std::nullopt;
      std::string line;
      line.swap(pending_);
      return line;
    }
  }
}

}  // namespace launcher
