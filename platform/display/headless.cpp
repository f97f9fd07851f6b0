// The headless display: memory only; a message box becomes one line,
// "CAPTION: text", on standard error.
#include <string>

#include "display_backend.h"
#include "kernel/host_text.h"

namespace platform {
namespace {

// One write for the whole line, so lines of two threads never interleave.
int HeadlessMessageBox(const wchar_t* text, const wchar_t* caption, UINT) {
  std::string line = ToUtf8(caption ? caption : L"");
  line += ": ";
  line += ToUtf8(text ? text : L"");
  line += '\n';
  WriteToStandardError(line);
  return IDOK;
}

}  // namespace

const DisplayBackend* HeadlessDisplay() {
  static const DisplayBackend display{"headless", nullptr, nullptr, nullptr, HeadlessMessageBox};
  return &display;
}

}  // namespace platform
