// First linkable versions of the GDI calls and the screen; replaced piece by piece.
#include "layer_hooks.h"
#include "platform.h"
#include "platform_seams.h"

// From here to BitBlt each call reports failure through its return value alone; no last error is
// set.
HGDIOBJ GetStockObject(int) { return nullptr; }
HDC GetDC(HWND) { return nullptr; }
int ReleaseDC(HWND, HDC) { return 0; }
HBITMAP CreateDIBSection(HDC, const BITMAPINFO*, UINT, void** bits, HANDLE, DWORD) {
  // Cleared although the call fails, so the caller is not left with a stale pixel pointer.
  if (bits) *bits = nullptr;
  return nullptr;
}
HDC CreateCompatibleDC(HDC) { return nullptr; }
HGDIOBJ SelectObject(HDC, HGDIOBJ) { return nullptr; }
BOOL DeleteDC(HDC) { return FALSE; }
BOOL DeleteObject(HGDIOBJ) { return FALSE; }
BOOL BitBlt(HDC, int, int, int, int, HDC, int, int, DWORD) { return FALSE; }

namespace platform {

void CreateScreen(int, int) {}
int ScreenWidth() { return 640; }
int ScreenHeight() { return 480; }
// Agrees with ScreenWidth and ScreenHeight: 640 * 480 = 307200 pixels, all zero, whatever size
// CreateScreen was given.
ScreenImage CaptureScreen() { return {640, 480, std::vector<std::uint16_t>(640 * 480)}; }
void ReadScreen(const std::function<void(const std::uint16_t*, int, int)>&) {}
std::uint64_t ScreenVersion() { return 0; }
std::uint64_t PresentedFrameCount() { return 0; }
// Answers at once instead of waiting out the timeout, even for a count of 0.
bool WaitForPresentedFrames(std::uint64_t, int) { return false; }
void AddGdiCounts(LiveObjectCounts&) {}
void ResetGdi() {}

}  // namespace platform
