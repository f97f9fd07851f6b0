// NKDbgPrintfW: formats a wide line, turns it into UTF-8 and hands it to the
// test's sink or to standard error.
#include <cerrno>
#include <cstdarg>
#include <cwchar>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kernel/guarded_call.h"
#include "kernel/host_text.h"
#include "kernel/kernel_parts.h"
#include "platform.h"
#include "platform_seams.h"

namespace {

constexpr std::size_t DEBUG_FIRST_BUFFER = 256;
// vswprintf answers -1 both for a buffer too small and for a format it cannot
// expand, so the buffer grows only up to this many characters.
constexpr std::size_t DEBUG_LARGEST_BUFFER = std::size_t{1} << 22;

std::mutex debugMutex;
std::function<void(std::string_view)> debugSink;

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
    if (cause == EILSEQ || buffer.size() >= DEBUG_LARGEST_BUFFER) {
      return false;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

void NKDbgPrintfW(LPCWSTR format, ...) {
  if (!format) {
    return;
  }
  std::va_list arguments;
  va_start(arguments, format);
  // Without the memory to format it, the line is lost, never the caller.
  platform::kernel::GuardCall([&] {
    std::wstring wide;
    const bool formatted = FormatWide(format, arguments, wide);
    // A line that cannot be expanded still shows up, as its format.
    const std::string line =
        platform::ToUtf8(formatted ? std::wstring_view(wide) : std::wstring_view(format));
    // Sink calls are serialised so a test's sink needs no lock of its own; a
    // sink must therefore not print to the debug output itself.
    std::lock_guard lock(debugMutex);
    if (debugSink) {
      debugSink(line);
    } else {
      platform::WriteToStandardError(line);
    }
  });
  va_end(arguments);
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
