// Delivering messages to window procedures: DispatchMessageW, SendMessageW,
// TranslateMessage and the default procedure.
#include "kernel/guarded_call.h"
#include "window/window_state.h"

using namespace platform::window;

namespace platform::window {

bool IsOwnedByThisThread(const Window& window) {
  return window.ownerThread == std::this_thread::get_id();
}

namespace {

// A procedure runs only on the thread that owns its window: the tool's
// procedures are written for its UI thread. A call from another thread is
// refused (rather than queued and waited for, which could deadlock against a
// UI thread that is itself waiting for the caller).
std::shared_ptr<Window> ProcedureTarget(HWND handle) {
  auto window = Windows().Find(handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (!IsOwnedByThisThread(*window)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return window;
}

}  // namespace
}  // namespace platform::window

// Key messages need no character messages here: nothing is produced.
BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* message) {
  return platform::kernel::GuardCall(LRESULT{0}, [&]() -> LRESULT {
    if (!message || !message->hwnd) {
      return 0;  // thread messages have no procedure
    }
    auto window = ProcedureTarget(message->hwnd);
    if (!window) {
      return 0;
    }
    return window->windowClass->procedure(message->hwnd, message->message, message->wParam,
                                          message->lParam);
  });
}

LRESULT SendMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  return platform::kernel::GuardCall(LRESULT{0}, [&]() -> LRESULT {
    auto window = ProcedureTarget(handle);
    if (!window) {
      return 0;
    }
    return window->windowClass->procedure(handle, message, wParam, lParam);
  });
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM, LPARAM) {
  return platform::kernel::GuardCall(LRESULT{0}, [&]() -> LRESULT {
    if (message == WM_CLOSE) {
      DestroyWindow(window);
    }
    return 0;
  });
}
