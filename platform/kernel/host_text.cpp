// UTF-8 conversion of platform strings and whole-line writes to standard error.
#include "kernel/host_text.h"

#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

void AppendUtf8(std::string& out, char32_t code) {
  // A negative wchar_t arrives here as a huge value, so the upper bound catches it too.
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    code = REPLACEMENT_CHARACTER;
  }
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    // U+20AC splits into 2, 0x02 and 0x2C, giving the bytes E2 82 AC.
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::string ToUtf8(std::wstring_view text) {
  std::string out;
  // One byte per character is the least needed, exact for ASCII; other text makes the string grow.
  out.reserve(text.size());
  for (wchar_t character : text) {
    // Each wchar_t counts as a whole code point, so a surrogate pair becomes two replacement
    // characters.
    AppendUtf8(out, static_cast<char32_t>(character));
  }
  return out;
}

void WriteToStandardError(std::string_view line) {
  while (!line.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;  // nowhere left to report to
    }
    // Nothing was consumed, so going round again could loop forever.
    if (written == 0) {
      return;
    }
    // After a short write, say 10 of 25 bytes, the loop sends the remaining 15.
    line.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace platform
