// Whole lines to a file descriptor in one write each, so lines of different
// threads never mix.
#pragma once

#include <string>

namespace launcher {

// Appends the newline; returns false when the line could not be written.
bool WriteWholeLine(int fd, std::string line);

}  // namespace launcher
