// The screen surface as the rest of the platform sees it: painting under the
// screen's lock, and the draw targets that window DCs blit into.
#pragma once

#include <cstdint>
#include <functional>

#include "platform.h"

namespace platform::gdi {

// A locked view of the screen's pixels, handed to a painter.
struct ScreenCanvas {
  std::uint16_t* pixels;
  int width;
  int height;
  // What FillRect and PutPixel touched, so a display converts only that.
  RECT changed{};
  // Fills rect clipped to clip and to the screen.
  void FillRect(const RECT& rect, const RECT& clip, std::uint16_t color);
  void PutPixel(int x, int y, const RECT& clip, std::uint16_t color);
};

// Runs painter with the screen locked; the screen version grows when the
// painter says it drew something.
void PaintOnScreen(const std::function<bool(ScreenCanvas&)>& painter);

// What a window's DC draws into. The geometry never changes (windows do not
// move here); whether the window is alive and shown changes only under the
// screen lock, so a blit in progress finishes before its window goes away.
struct DrawTarget {
  RECT rect{};  // the window rectangle: the DC's origin is its top-left
  RECT clip{};  // the part of the rectangle inside every ancestor
  bool topLevel = false;
  bool alive = true;   // screen lock
  bool shown = false;  // screen lock: the window and all its ancestors visible
};

void SetDrawTargetShown(DrawTarget& target, bool shown);
void RetireDrawTarget(DrawTarget& target);

// Rows of 5-5-5 pixels headed for the screen rectangle (x, y, width, height):
// firstRow is the source pixel for (x, y); rows are stride bytes apart
// (negative for bottom-up storage).
struct BlitRows {
  const std::uint8_t* firstRow = nullptr;
  std::ptrdiff_t stride = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Copies the rows into the screen, clipped to the screen as it is now. Fails,
// drawing nothing, when the target was retired. A shown top-level target
// counts a presented frame.
bool BlitToScreen(DrawTarget& target, BlitRows rows);

// A black screen of the default size, version and frame count back at zero.
void ResetScreen();

// The intersection of two rectangles; empty ones come out with right <= left
// or bottom <= top.
RECT IntersectRects(const RECT& a, const RECT& b);
// The smallest rectangle holding both; an empty one adds nothing.
RECT UnionRects(const RECT& a, const RECT& b);
bool IsRectEmpty(const RECT& rect);

// 5-5-5 pixel from 5-bit channels.
constexpr std::uint16_t Rgb555(int red, int green, int blue) {
  return static_cast<std::uint16_t>(((red & 31) << 10) | ((green & 31) << 5) | (blue & 31));
}

}  // namespace platform::gdi
