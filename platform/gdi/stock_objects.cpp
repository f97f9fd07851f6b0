// Stock objects: the brushes GetStockObject hands out and the default bitmap
// of memory DCs. They are made once and live for the whole process.
#include <array>

#include "gdi/gdi_objects.h"
#include "gdi/pixel_memory.h"
#include "kernel/guarded_call.h"

namespace platform::gdi {
namespace {

// GetStockObject's brush indices, 0 to 5: white, light grey, grey, dark grey,
// black and the null brush.
constexpr int STOCK_BRUSH_COUNT = 6;
constexpr int STOCK_NULL_BRUSH = 5;
constexpr std::array<std::uint16_t, STOCK_BRUSH_COUNT - 1> STOCK_BRUSH_COLORS = {
    Rgb555(31, 31, 31), Rgb555(24, 24, 24), Rgb555(16, 16, 16), Rgb555(8, 8, 8), Rgb555(0, 0, 0)};

struct StockObjects {
  std::array<HBRUSH, STOCK_BRUSH_COUNT> brushes{};
  HBITMAP bitmap = nullptr;

  StockObjects() {
    for (int index = 0; index < STOCK_BRUSH_COUNT; ++index) {
      auto brush = std::make_shared<Brush>();
      if (index != STOCK_NULL_BRUSH) {
        brush->color = STOCK_BRUSH_COLORS[index];
      }
      brushes[index] = static_cast<HBRUSH>(Brushes().Insert(std::move(brush)));
    }
    auto pixel = std::make_shared<Bitmap>();
    pixel->width = 1;
    pixel->height = 1;
    pixel->topDown = true;
    pixel->stride = 4;
    pixel->bits = TakePixelMemory(pixel->stride);
    pixel->stock = true;
    bitmap = static_cast<HBITMAP>(Bitmaps().Insert(std::move(pixel)));
  }
};

const StockObjects& Stock() {
  static const StockObjects stock;
  return stock;
}

}  // namespace

HBITMAP StockBitmap() { return Stock().bitmap; }

std::optional<std::uint16_t> BrushColor(HBRUSH brush) {
  Stock();  // the stock brushes exist before anyone can ask about a handle
  auto found = Brushes().Find(brush);
  if (!found) {
    return std::nullopt;
  }
  return found->color;
}

}  // namespace platform::gdi

HGDIOBJ GetStockObject(int object) {
  return platform::kernel::GuardCall(static_cast<HGDIOBJ>(nullptr), [&]() -> HGDIOBJ {
    using namespace platform::gdi;
    if (object < 0 || object >= STOCK_BRUSH_COUNT) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    return Stock().brushes[object];
  });
}
