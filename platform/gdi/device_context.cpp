// Memory DCs, the selection of bitmaps into them, and deleting GDI objects.
#include "gdi/gdi_objects.h"
#include "kernel/faults.h"
#include "kernel/guarded_call.h"

using platform::gdi::Bitmap;
using platform::gdi::Bitmaps;
using platform::gdi::DeviceContext;
using platform::gdi::DeviceContexts;

HDC CreateCompatibleDC(HDC dc) {
  return platform::kernel::GuardCall(static_cast<HDC>(nullptr), [&]() -> HDC {
    // Null means "compatible with the screen", as a live DC does: there is only
    // one pixel format.
    if (dc && !DeviceContexts().Find(dc)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    if (platform::ShouldFail(platform::Fault::CreateCompatibleDC)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    auto memory = std::make_shared<DeviceContext>();
    memory->kind = DeviceContext::Kind::Memory;
    memory->selectedHandle = platform::gdi::StockBitmap();
    memory->selected = Bitmaps().Find(memory->selectedHandle);
    return static_cast<HDC>(DeviceContexts().Insert(std::move(memory)));
  });
}

// Only bitmaps are selected here (brushes serve only as class backgrounds);
// a bitmap sits in one memory DC at a time, the stock bitmap in any number.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  return platform::kernel::GuardCall(static_cast<HGDIOBJ>(nullptr), [&]() -> HGDIOBJ {
    // Looked up under the selection lock so that neither the DC nor the bitmap
    // can be deleted between the check and the selection.
    std::lock_guard lock(platform::gdi::SelectionMutex());
    auto context = DeviceContexts().Find(dc);
    auto bitmap = Bitmaps().Find(object);
    if (!context || !bitmap) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    if (context->kind != DeviceContext::Kind::Memory) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (!bitmap->stock && bitmap->selectedInto && bitmap->selectedInto != dc) {
      SetLastError(ERROR_BUSY);
      return nullptr;
    }
    HGDIOBJ previous = context->selectedHandle;
    if (context->selected && !context->selected->stock) {
      context->selected->selectedInto = nullptr;
    }
    if (!bitmap->stock) {
      bitmap->selectedInto = dc;
    }
    context->selectedHandle = static_cast<HBITMAP>(object);
    context->selected = std::move(bitmap);
    return previous;
  });
}

// A window DC goes back with ReleaseDC, never DeleteDC.
BOOL DeleteDC(HDC dc) {
  return platform::kernel::GuardCall(FALSE, [&]() -> BOOL {
    std::lock_guard lock(platform::gdi::SelectionMutex());
    auto context = DeviceContexts().Find(dc);
    if (!context || context->kind != DeviceContext::Kind::Memory || !DeviceContexts().Remove(dc)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // The bitmap it held is free to be selected elsewhere or deleted.
    if (context->selected && !context->selected->stock) {
      context->selected->selectedInto = nullptr;
    }
    return TRUE;
  });
}

BOOL DeleteObject(HGDIOBJ object) {
  return platform::kernel::GuardCall(FALSE, [&]() -> BOOL {
    if (platform::gdi::Brushes().Find(object)) {
      return TRUE;  // every brush is a stock object
    }
    // Checked and removed under the selection lock, so no SelectObject can
    // slip in between and leave a DC holding a deleted bitmap.
    std::lock_guard lock(platform::gdi::SelectionMutex());
    auto bitmap = Bitmaps().Find(object);
    if (!bitmap) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (bitmap->stock) {
      return TRUE;
    }
    if (bitmap->selectedInto) {
      SetLastError(ERROR_BUSY);
      return FALSE;
    }
    Bitmaps().Remove(object);
    return TRUE;
  });
}
