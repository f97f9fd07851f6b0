// Every file a run reads or writes, as rows of one table, each checked
// against every other by device and inode, so that no output overwrites an
// input or another output.
#pragma once

#include <string>

#include "options/launcher_options.h"

namespace launcher {

// Before any output is opened (scriptFd: the script's, or -1). False with
// error (when given) naming both options when an output is the same file as
// another row: the script, the camera's file, the debug file, the frame log,
// the report, or one of the files the record pattern writes (the frame log
// and the report check the single files themselves, when they open). A
// terminal, /dev/null or another character device may serve several.
bool CheckOutputPaths(const LauncherOptions& options, int scriptFd, std::string* error);

}  // namespace launcher
