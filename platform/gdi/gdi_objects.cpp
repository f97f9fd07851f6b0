// The GDI object tables, their live counts, reset, and window DCs.
#include "gdi/gdi_objects.h"

#include "gdi/pixel_memory.h"
#include "layer_hooks.h"

namespace platform::gdi {

// Runs when the last shared_ptr goes, so a blit still holding the bitmap keeps its pixels past
// DeleteObject. The size must equal the one taken: 3 by 2 pixels give a stride of 8, so 16 bytes.
// Null bits, left by a failed allocation, are ignored.
Bitmap::~Bitmap() { ReturnPixelMemory(bits, stride * static_cast<std::size_t>(height)); }

HandleTable<DeviceContext>& DeviceContexts() {
  static HandleTable<DeviceContext> table(HandleKind::DeviceContext);
  return table;
}

HandleTable<Bitmap>& Bitmaps() {
  static HandleTable<Bitmap> table(HandleKind::Bitmap);
  return table;
}

HandleTable<Brush>& Brushes() {
  static HandleTable<Brush> table(HandleKind::Brush);
  return table;
}

std::mutex& SelectionMutex() {
  static std::mutex mutex;
  return mutex;
}

HDC OpenWindowDc(HWND window, std::shared_ptr<DrawTarget> target) {
  auto dc = std::make_shared<DeviceContext>();
  dc->kind = DeviceContext::Kind::Window;
  dc->window = window;
  dc->target = std::move(target);
  return static_cast<HDC>(DeviceContexts().Insert(std::move(dc)));
}

bool CloseWindowDc(HWND window, HDC dc) {
  auto context = DeviceContexts().Find(dc);
  if (!context || context->kind != DeviceContext::Kind::Window || context->window != window) {
    return false;
  }
  // The removal decides, not the lookup: a DC removed by another thread in between gives false.
  return DeviceContexts().Remove(dc) != nullptr;
}

}  // namespace platform::gdi

namespace platform {

// Adds to the caller's totals; window and memory DCs share one count, and brushes are left out.
void AddGdiCounts(LiveObjectCounts& counts) {
  counts.deviceContexts += gdi::DeviceContexts().Count();
  std::size_t bitmaps = 0;
  for (const auto& [handle, bitmap] : gdi::Bitmaps().Snapshot()) {
    if (!bitmap->stock) {
      ++bitmaps;
    }
  }
  counts.bitmaps += bitmaps;
}

void ResetGdi() {
  // DCs go first: a memory DC shares ownership of its selected bitmap and would keep the pixels
  // alive.
  gdi::DeviceContexts().Clear();
  // The stock bitmap and the stock brushes stay: their handles are meant to be
  // valid for the life of the process.
  for (const auto& [handle, bitmap] : gdi::Bitmaps().Snapshot()) {
    if (!bitmap->stock) {
      gdi::Bitmaps().Remove(handle);
    }
  }
  {
    std::lock_guard lock(gdi::SelectionMutex());
    for (const auto& [handle, bitmap] : gdi::Bitmaps().Snapshot()) {
      bitmap->selectedInto = nullptr;
    }
  }
  // Must follow the removals: a bitmap destroyed above leaves its block kept for reuse, and this
  // frees it.
  gdi::ReleaseKeptPixelMemory();
  gdi::ResetScreen();
}

}  // namespace platform
