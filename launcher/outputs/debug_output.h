// Where the tool's debug output goes for the run: standard error (the
// platform's default), nowhere, or a file the launcher opens.
#pragma once

#include <chrono>
#include <string>

#include "base/output_relay.h"
#include "options/launcher_options.h"

namespace launcher {

class DebugOutput {
 public:
  DebugOutput() = default;
  DebugOutput(const DebugOutput&) = delete;
  DebugOutput& operator=(const DebugOutput&) = delete;
  // Puts the platform's debug output back on standard error, writes what
  // waits (bounded), says how many lines were dropped, closes the file.
  ~DebugOutput();

  // Sends the debug output where the options say. A file is created or
  // emptied, a FIFO waited on until it has a reader. Call once the run's
  // other files are open (scriptFd: the script's, or -1): a file the run
  // reads (the script, the camera's file) is refused and left as it is. For
  // a file that cannot be used returns false and fills error (when given)
  // naming it and why.
  bool Open(const LauncherOptions& options, int scriptFd, std::string* error);

 private:
  // At the end, at most this long to write what waits, so that a reader that
  // never reads cannot hold the exit.
  static constexpr std::chrono::milliseconds DEBUG_FINISH_BOUND{200};

  OutputRelay relay_;  // a file's lines, written by a thread of their own
  std::string option_;
  int fd_ = -1;
  bool redirected_ = false;
};

}  // namespace launcher
