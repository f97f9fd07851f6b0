// Script lines read from a file descriptor (a file, a FIFO, a device or
// standard input) in time linear in the input, each line capped, without
// blocking past the program's end or a request to stop.
#include "script/script_source.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace launcher {
namespace {

// How often a wait for typed or piped input looks whether the program ended.
constexpr int SOURCE_POLL_SLICE_MS = 50;
constexpr std::size_t SOURCE_CHUNK_BYTES = 4096;

}  // namespace

bool ScriptSource::Fill(const ProgramEnd& end) {
  while (!finished_) {
    // Looked at on every pass, not only when the input is quiet: a source
    // that never stops (a device) must not keep the program alive.
    if (end.StopRequested()) {
      gaveUp_ = true;
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!draining_ && end.HasEnded()) {
      draining_ = true;
      drainUntil_ = now + std::chrono::milliseconds(SCRIPT_DRAIN_MS);
    }
    if (draining_ && now >= drainUntil_) {
      gaveUp_ = true;
      return false;
    }
    pollfd ready{fd_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, SOURCE_POLL_SLICE_MS);
    if (polled < 0 && errno != EINTR) {
      error_ = std::string("cannot read the script: ") + std::strerror(errno);
      finished_ = true;
      break;
    }
    if (polled <= 0) {
      continue;
    }
    // Compact before growing, so the buffer never holds more than one line
    // and one chunk.
    if (start_ > 0) {
      buffer_.erase(0, start_);
      start_ = 0;
    }
    const std::size_t had = buffer_.size();
    buffer_.resize(had + SOURCE_CHUNK_BYTES);
    const ssize_t got = ::read(fd_, buffer_.data() + had, SOURCE_CHUNK_BYTES);
    buffer_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        continue;
      }
      error_ = std::string("cannot read the script: ") + std::strerror(errno);
      finished_ = true;
    } else if (got == 0) {
      finished_ = true;
    } else {
      return true;
    }
  }
  return false;
}

std::optional<std::string> ScriptSource::TakeLine(std::size_t newline) {
  std::string line = buffer_.substr(start_, newline - start_);
  start_ = newline + 1;
  scanned_ = 0;
  return line;
}

std::optional<std::string> ScriptSource::NextLine(const ProgramEnd& end) {
  if (!error_.empty() || gaveUp_) {
    return std::nullopt;
  }
  for (;;) {
    // Only the bytes not looked at yet are searched: linear in the input.
    const std::size_t from = start_ + scanned_;
    const auto newline = buffer_.find('\n', from);
    const std::size_t lineBytes =
        (newline == std::string::npos ? buffer_.size() : newline) - start_;
    if (lineBytes > SCRIPT_LINE_MAX_BYTES) {
      error_ = "the line is longer than " + std::to_string(SCRIPT_LINE_MAX_BYTES) + " bytes";
      return std::nullopt;
    }
    if (newline != std::string::npos) {
      return TakeLine(newline);
    }
    scanned_ = buffer_.size() - start_;
    if (!Fill(end)) {
      // A last line without a newline still counts, unless reading failed.
      if (!finished_ || !error_.empty() || scanned_ == 0) {
        return std::nullopt;
      }
      std::string line = buffer_.substr(start_);
      start_ = buffer_.size();
      scanned_ = 0;
      return line;
    }
  }
}

}  // namespace launcher
