// Whole lines to a file descriptor in one write each, so lines of different
// threads never mix.
#pragma once

#include <string>
#include <string_view>

namespace launcher {

// Appends the newline; returns false when the line could not be written.
// A line to standard error is written in the run's log format.
bool WriteWholeLine(int fd, std::string line);

// From now on, each line to standard error goes through `format` first
// (--log-format=json makes it one JSON object); null: as it is. Set before
// other threads write.
using ErrorLineFormat = std::string (*)(std::string_view line);
void SetErrorLineFormat(ErrorLineFormat format);

}  // namespace launcher
