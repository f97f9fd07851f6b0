// The headless display: memory only; message boxes become one line on standard error.
#include "display_backend.h"

namespace platform {

const DisplayBackend* HeadlessDisplay() {
  static const DisplayBackend display{"headless", nullptr, nullptr, nullptr,
                                      [](const wchar_t*, const wchar_t*, UINT) { return IDOK; }};
  return &display;
}

}  // namespace platform
