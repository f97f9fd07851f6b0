// The GDI's object tables: device contexts, bitmaps and brushes behind their
// handles, and the selection of bitmaps into memory DCs.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "gdi/screen_surface.h"
#include "kernel/handle_table.h"
#include "platform.h"

namespace platform::gdi {

// Pixel memory of a 16-bit DIB section (or the 1x1 stock bitmap that every
// memory DC starts with).
struct Bitmap {
  int width = 0;
  int height = 0;  // always positive; topDown says how rows are stored
  bool topDown = false;
  std::size_t stride = 0;  // bytes per row, a multiple of 4
  std::uint8_t* bits = nullptr;
  bool stock = false;
  HDC selectedInto = nullptr;  // SelectionMutex(); stock bitmaps are never marked

  Bitmap() = default;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  ~Bitmap();

  // Row y counted from the top of the picture, whatever the storage order.
  const std::uint8_t* Row(int y) const {
    const int stored = topDown ? y : height - 1 - y;
    return bits + static_cast<std::size_t>(stored) * stride;
  }
  // Distance in bytes from one picture row to the next one down.
  std::ptrdiff_t RowStep() const {
    return topDown ? static_cast<std::ptrdiff_t>(stride) : -static_cast<std::ptrdiff_t>(stride);
  }
};

struct DeviceContext {
  enum class Kind { Window, Memory };
  Kind kind = Kind::Memory;
  // Window DCs: the window it came from and what it draws into.
  HWND window = nullptr;
  std::shared_ptr<DrawTarget> target;
  // Memory DCs: the selected bitmap (SelectionMutex()).
  HBITMAP selectedHandle = nullptr;
  std::shared_ptr<Bitmap> selected;
};

struct Brush {
  std::optional<std::uint16_t> color;  // none: the null brush paints nothing
};

HandleTable<DeviceContext>& DeviceContexts();
HandleTable<Bitmap>& Bitmaps();
HandleTable<Brush>& Brushes();
// Guards which bitmap is selected into which DC.
std::mutex& SelectionMutex();

// The 1x1 bitmap a fresh memory DC holds; never counted, never deleted, and it
// outlives resets.
HBITMAP StockBitmap();

// The colour a window background brush paints, or none.
std::optional<std::uint16_t> BrushColor(HBRUSH brush);

// Window DCs are made by GetDC in the window layer, which knows the window.
HDC OpenWindowDc(HWND window, std::shared_ptr<DrawTarget> target);
// True when dc is a window DC of window; the DC is gone afterwards.
bool CloseWindowDc(HWND window, HDC dc);

}  // namespace platform::gdi
