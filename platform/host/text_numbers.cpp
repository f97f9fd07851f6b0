// Strict parsing of the whole numbers that options and script lines carry.
#include "text_numbers.h"

#include <charconv>

namespace launcher {

std::optional<long long> ParseWholeNumber(std::string_view text, bool allowHex) {
  int base = 10;
  if (allowHex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
    // from_chars would take a sign after the prefix; a code has none.
    if (text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  long long value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value, base);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace launcher
