// First linkable versions of the windowing calls; replaced piece by piece.
#include "layer_hooks.h"
#include "platform.h"
#include "platform_seams.h"

// Answers the windowing calls and seams with fixed results and keeps no state, so no call affects
// a later one. Class registration and window creation report failure, lookups come back null or
// empty, and the last error is left untouched.
ATOM RegisterClassW(const WNDCLASSW*) { return 0; }
HWND CreateWindowExW(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID) {
  return nullptr;
}
BOOL DestroyWindow(HWND) { return FALSE; }
BOOL IsWindow(HWND) { return FALSE; }
BOOL ShowWindow(HWND, int) { return FALSE; }
BOOL UpdateWindow(HWND) { return FALSE; }
BOOL GetWindowRect(HWND, RECT*) { return FALSE; }
// Delivers WM_QUIT with exit code 0 and returns FALSE, so the usual loop on GetMessageW ends at
// its first call instead of spinning.
BOOL GetMessageW(MSG* message, HWND, UINT, UINT) {
  if (message) *message = MSG{nullptr, WM_QUIT, 0, 0, 0, {0, 0}};
  return FALSE;
}
BOOL TranslateMessage(const MSG*) { return FALSE; }
LRESULT DispatchMessageW(const MSG*) { return 0; }
BOOL PostMessageW(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
LRESULT SendMessageW(HWND, UINT, WPARAM, LPARAM) { return 0; }
void PostQuitMessage(int) {}
LRESULT DefWindowProcW(HWND, UINT, WPARAM, LPARAM) { return 0; }
// Returns at once as if OK had been chosen; the box leaves no record, so MessageBoxLog stays
// empty.
int MessageBoxW(HWND, LPCWSTR, LPCWSTR, UINT) { return IDOK; }

namespace platform {

void SetDisplay(const DisplayBackend*) {}
std::vector<WindowInfo> ListWindows() { return {}; }
HWND GetMainWindow() { return nullptr; }
std::vector<MessageBoxRecord> MessageBoxLog() { return {}; }
bool PostMouseButton(int, int, bool) { return false; }
bool PostKey(UINT, bool) { return false; }
bool PostCloseRequest() { return false; }
// Reports failure immediately, without using up the timeout.
bool WaitUntilInputHandled(int) { return false; }
void AddWindowCounts(LiveObjectCounts&) {}
void ResetWindowing() {}

}  // namespace platform
