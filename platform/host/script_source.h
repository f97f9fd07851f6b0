// Script lines read from a file descriptor (a file or standard input) without
// blocking past the program's end.
#pragma once

#include <optional>
#include <string>

#include "program_end.h"

namespace launcher {

class ScriptSource {
 public:
  // Reads from fd, which the caller keeps open.
  explicit ScriptSource(int fd) : fd_(fd) {}

  // The next line without its newline; none at the end of the input, on a
  // read error (see Error), or once the program has ended while waiting for
  // input that has not come.
  std::optional<std::string> NextLine(const ProgramEnd& end);
  // Why reading stopped, when it was not the end of the input.
  const std::string& Error() const { return error_; }

 private:
  bool Fill(const ProgramEnd& end);  // false: nothing more will come

  int fd_;
  std::string pending_;
  bool finished_ = false;
  std::string error_;
};

}  // namespace launcher
