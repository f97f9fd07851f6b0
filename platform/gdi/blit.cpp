// BitBlt: copies a memory DC's bitmap into a window on the screen, clipped to
// the bitmap, the window and the screen.
#include <algorithm>

#include "gdi/gdi_objects.h"
#include "kernel/guarded_call.h"

using platform::gdi::DeviceContext;

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
            int sourceY, DWORD rasterOperation) {
  return platform::kernel::GuardCall(FALSE, [&]() -> BOOL {
    using namespace platform::gdi;
    if (rasterOperation != SRCCOPY || width < 0 || height < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    auto target = DeviceContexts().Find(destination);
    auto memory = DeviceContexts().Find(source);
    if (!target || !memory) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // Pictures go one way only here: from a bitmap in memory to a window.
    if (target->kind != DeviceContext::Kind::Window ||
        memory->kind != DeviceContext::Kind::Memory) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    std::shared_ptr<Bitmap> bitmap;
    {
      std::lock_guard lock(SelectionMutex());
      bitmap = memory->selected;
    }
    DrawTarget& window = *target->target;

    // All in 64 bits: a caller's coordinates near the int limits cannot wrap.
    std::int64_t left = std::max<std::int64_t>(sourceX, 0);
    std::int64_t top = std::max<std::int64_t>(sourceY, 0);
    std::int64_t right = std::min<std::int64_t>(std::int64_t{sourceX} + width, bitmap->width);
    std::int64_t bottom = std::min<std::int64_t>(std::int64_t{sourceY} + height, bitmap->height);
    // The DC's origin is the window's top-left corner.
    const std::int64_t shiftX = std::int64_t{window.rect.left} + x - sourceX;
    const std::int64_t shiftY = std::int64_t{window.rect.top} + y - sourceY;
    left = std::max<std::int64_t>(left, window.clip.left - shiftX);
    top = std::max<std::int64_t>(top, window.clip.top - shiftY);
    right = std::min<std::int64_t>(right, window.clip.right - shiftX);
    bottom = std::min<std::int64_t>(bottom, window.clip.bottom - shiftY);

    BlitRows rows;
    if (right > left && bottom > top) {
      rows.firstRow = bitmap->Row(static_cast<int>(top)) + left * 2;
      rows.stride = bitmap->RowStep();
      rows.x = static_cast<int>(left + shiftX);
      rows.y = static_cast<int>(top + shiftY);
      rows.width = static_cast<int>(right - left);
      rows.height = static_cast<int>(bottom - top);
    }
    if (!BlitToScreen(window, rows)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    return TRUE;
  });
}
