// Text on its way to the host: wide platform strings as UTF-8, and whole
// lines to standard error.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Characters that are not Unicode scalar values become U+FFFD.
std::string ToUtf8(std::wstring_view text);
// One write call where the host allows, so lines of two threads never interleave.
void WriteToStandardError(std::string_view line);

}  // namespace platform
