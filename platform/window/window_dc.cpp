// GetDC and ReleaseDC: a window's DC draws into the window's screen rectangle.
#include "gdi/gdi_objects.h"
#include "kernel/faults.h"
#include "kernel/guarded_call.h"
#include "window/window_state.h"

HDC GetDC(HWND handle) {
  return platform::kernel::GuardCall(static_cast<HDC>(nullptr), [&]() -> HDC {
    // A null window (the whole screen) is not offered: the tool draws only into
    // its own window.
    auto window = platform::window::Windows().Find(handle);
    if (!window) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    if (platform::ShouldFail(platform::Fault::GetDC)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    return platform::gdi::OpenWindowDc(handle, window->drawTarget);
  });
}

// Works after the window was destroyed too, so a DC is never stranded.
int ReleaseDC(HWND window, HDC dc) {
  return platform::kernel::GuardCall(0, [&]() -> int {
    if (!platform::gdi::CloseWindowDc(window, dc)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    return 1;
  });
}
