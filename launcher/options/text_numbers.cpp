// Strict parsing of the whole numbers that options and script lines carry.
#include "options/text_numbers.h"

#include <charconv>

namespace launcher {

std::optional<long long> ParseWholeNumber(std::string_view text, bool allowHex) {
  int base = 10;
  if (allowHex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
    // from_chars would take a sign after the prefix; a code has none.
    if (text.front() == '-') {
      return std::nullopt;
    }
  }
  if (text.empty()) {
    return std::nullopt;
  }
  long long value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value, base);
  if (error != std::errc() || stop != end) {
    return std::nullopt;
  }
  return value;
}

std::string Printable(std::string_view text, std::size_t most) {
  std::string out;
  const bool cut = text.size() > most;
  if (cut) {
    text = text.substr(0, most);
  }
  for (const char character : text) {
    const auto code = static_cast<unsigned char>(character);
    if (code < 0x20 || code == 0x7F) {
      static constexpr char HEX_DIGITS[] = "0123456789abcdef";
      out += "\\x";
      out += HEX_DIGITS[code >> 4];
      out += HEX_DIGITS[code & 0xF];
    } else {
      out += character;
    }
  }
  if (cut) {
    out += "...";
  }
  return out;
}

}  // namespace launcher
