// The headless display: memory only; a message box becomes one line,
// "CAPTION: text", on standard error.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "display_backend.h"

namespace platform {
namespace {

void AppendUtf8(std::string& out, const wchar_t* text) {
  for (; *text; ++text) {
    auto code = static_cast<std::uint32_t>(*text);
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;  // not a character
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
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
}

// One write for the whole line, so lines of two threads never interleave.
int HeadlessMessageBox(const wchar_t* text, const wchar_t* caption, UINT) {
  std::string line;
  AppendUtf8(line, caption ? caption : L"");
  line += ": ";
  AppendUtf8(line, text ? text : L"");
  line += '\n';
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t result = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) break;
    written += static_cast<std::size_t>(result);
  }
  return IDOK;
}

}  // namespace

const DisplayBackend* HeadlessDisplay() {
  static const DisplayBackend display{"headless", nullptr, nullptr, nullptr, HeadlessMessageBox};
  return &display;
}

}  // namespace platform
