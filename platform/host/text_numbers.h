// Strict parsing of the whole numbers that options and script lines carry.
#pragma once

#include <optional>
#include <string_view>

namespace launcher {

// The whole text as a decimal number (or, when allowHex, "0x"/"0X" followed by
// hex digits). No sign other than a leading '-', no spaces, no trailing
// characters; nothing that overflows.
std::optional<long long> ParseWholeNumber(std::string_view text, bool allowHex = false);

}  // namespace launcher
