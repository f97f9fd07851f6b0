// The three standard descriptors, made safe to use before anything opens a file.
#pragma once

namespace launcher {

// At the very start of the process, before any file is opened: notes how
// standard input was open, then puts /dev/null on each of fds 0-2 that is
// closed, so that no file opened later takes one of them and receives the
// lines meant for standard output or error (or is read as the script).
void GuardStandardFds();

// fcntl(F_GETFL) of standard input as it was before GuardStandardFds, or -1
// when it was closed. Before GuardStandardFds, as it is now.
int StandardInputFlagsAtStart();

// Whether fd (0-2) was closed when the process started: it now holds
// /dev/null, and what is written there is lost.
bool StandardFdWasClosed(int fd);

}  // namespace launcher
