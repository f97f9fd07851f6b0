// Script lines read from a file descriptor (a file, a FIFO, a device or
// standard input) in time linear in the input, each line capped, without
// blocking past the program's end or a request to stop.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "process/program_end.h"

namespace launcher {

// A line longer than this (without its newline) is an error, not a command.
inline constexpr std::size_t SCRIPT_LINE_MAX_BYTES = 4096;
// Once the program has ended, input that is already there, or comes within
// this long, is still read: a command after the end must be seen as such,
// but a terminal nobody types into is not waited for.
inline constexpr int SCRIPT_DRAIN_MS = 250;

class ScriptSource {
 public:
  // Reads from fd, which the caller keeps open.
  explicit ScriptSource(int fd) : fd_(fd) {}

  // The next line without its newline; none at the end of the input, on a
  // read error or an overlong line (see Error), or when reading gave up (see
  // GaveUp).
  std::optional<std::string> NextLine(const ProgramEnd& end);
  // Why reading stopped, when it was not the end of the input: one phrase,
  // e.g. "cannot read the script: Input/output error".
  const std::string& Error() const { return error_; }
  // True when reading stopped because the program had ended (and nothing
  // more came within SCRIPT_DRAIN_MS) or was asked to stop.
  bool GaveUp() const { return gaveUp_; }

 private:
  // Reads what there is, waiting for it in slices; false when nothing more will come.
  bool Fill(const ProgramEnd& end);
  std::optional<std::string> TakeLine(std::size_t newline);

  int fd_;
  std::string buffer_;  // the unread text starts at start_
  std::size_t start_ = 0;
  std::size_t scanned_ = 0;  // bytes from start_ already known to hold no newline
  bool finished_ = false;
  bool gaveUp_ = false;
  bool draining_ = false;
  std::chrono::steady_clock::time_point drainUntil_;
  std::string error_;
};

}  // namespace launcher
