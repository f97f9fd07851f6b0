// NKDbgPrintfW: formats a wide line, turns it into UTF-8 and hands it to the
// test's sink or to standard error.
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cwchar>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kernel/kernel_parts.h"
#include "platform.h"
#include "platform_seams.h"

namespace {

constexpr std::size_t DEBUG_FIRST_BUFFER = 256;
// vswprintf answers -1 both for a buffer too small and for a format it cannot
// expand, so the buffer grows only up to this many characters.
constexpr std::size_t DEBUG_LARGEST_BUFFER = std::size_t{1} << 22;
constexpr char32_t DEBUG_REPLACEMENT = 0xFFFD;

std::mutex debugMutex;
std::function<void(std::string_view)> debugSink;

void AppendUtf8(std::string& out, char32_t code) {
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = DEBUG_REPLACEMENT;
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

std::string ToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t character : text) AppendUtf8(out, static_cast<char32_t>(character));
  return out;
}

// Returns false when the format cannot be expanded at all.
bool FormatWide(LPCWSTR format, std::va_list arguments, std::wstring& out) {
  std::vector<wchar_t> buffer(DEBUG_FIRST_BUFFER);
  for (;;) {
    std::va_list attempt;
    va_copy(attempt, arguments);
    errno = 0;
    const int length = std::vswprintf(buffer.data(), buffer.size(), format, attempt);
    const int cause = errno;
    va_end(attempt);
    if (length >= 0) {
      out.assign(buffer.data(), static_cast<std::size_t>(length));
      return true;
    }
    // A narrow argument that is not valid text fails at any buffer size.
    if (cause == EILSEQ || buffer.size() >= DEBUG_LARGEST_BUFFER) return false;
    buffer.resize(buffer.size() * 2);
  }
}

void WriteToStandardError(std::string_view line) {
  while (!line.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report to
    }
    line.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void NKDbgPrintfW(LPCWSTR format, ...) {
  if (!format) return;
  std::wstring wide;
  std::va_list arguments;
  va_start(arguments, format);
  const bool formatted = FormatWide(format, arguments, wide);
  va_end(arguments);
  // A line that cannot be expanded still shows up, as its format.
  const std::string line = ToUtf8(formatted ? std::wstring_view(wide) : std::wstring_view(format));
  // Sink calls are serialised so a test's sink needs no lock of its own; a
  // sink must therefore not print to the debug output itself.
  std::lock_guard lock(debugMutex);
  if (debugSink) {
    debugSink(line);
  } else {
    WriteToStandardError(line);
  }
}

namespace platform {

void SetDebugOutputSink(std::function<void(std::string_view line)> sink) {
  std::lock_guard lock(debugMutex);
  debugSink = std::move(sink);
}

namespace kernel {

void ResetDebugOutput() { SetDebugOutputSink({}); }

}  // namespace kernel
}  // namespace platform
