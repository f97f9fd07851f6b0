// Strict parsing of the whole numbers that options and script lines carry, and
// the quoting of what the user typed inside a one-line message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace launcher {

// The whole text as a decimal number (or, when allowHex, "0x"/"0X" followed by
// hex digits). No sign other than a leading '-', no spaces, no trailing
// characters; nothing that overflows.
std::optional<long long> ParseWholeNumber(std::string_view text, bool allowHex = false);

// The text as it may appear in a one-line message: control characters become
// \xNN escapes and anything past `most` bytes becomes "...".
std::string Printable(std::string_view text, std::size_t most = 80);

}  // namespace launcher
