// Where the tool's debug output goes for the run: standard error (the
// platform's default), nowhere, or a file the launcher opens.
#pragma once

#include <string>

#include "options/launcher_options.h"

namespace launcher {

class DebugOutput {
 public:
  DebugOutput() = default;
  DebugOutput(const DebugOutput&) = delete;
  DebugOutput& operator=(const DebugOutput&) = delete;
  // Puts the platform's debug output back on standard error and closes the file.
  ~DebugOutput();

  // Sends the debug output where the options say. A file is created or
  // emptied, a FIFO waited on until it has a reader. Call once the run's
  // other files are open (scriptFd: the script's, or -1): a file the run
  // reads (the script, the camera's file) is refused and left as it is. For
  // a file that cannot be used returns false and fills error (when given)
  // naming it and why.
  bool Open(const LauncherOptions& options, int scriptFd, std::string* error);

 private:
  int fd_ = -1;
  bool redirected_ = false;
};

}  // namespace launcher
