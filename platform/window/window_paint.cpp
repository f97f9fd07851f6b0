// The first paint of a window: its class brush (or a predefined class's own
// face), then its visible children on top.
#include "gdi/gdi_objects.h"
#include "window/window_state.h"

namespace platform::window {
namespace {

void PaintFace(gdi::ScreenCanvas& canvas, const Window& window) {
  if (window.windowClass->paintFace) {
    window.windowClass->paintFace(canvas, window);
  } else if (auto color = gdi::BrushColor(window.windowClass->background)) {
    canvas.FillRect(window.rect, window.drawTarget->clip, *color);
  }
}

void PaintTree(gdi::ScreenCanvas& canvas, const Window& window) {
  PaintFace(canvas, window);
  for (HWND handle : window.children) {
    auto child = Windows().Find(handle);
    if (child && child->visible) {
      PaintTree(canvas, *child);
    }
  }
}

}  // namespace

void PaintWindowTree(const Window& window) {
  gdi::PaintOnScreen([&](gdi::ScreenCanvas& canvas) {
    PaintTree(canvas, window);
    return true;
  });
}

void PaintWindowFace(const Window& window) {
  if (!window.onScreen) {
    return;
  }
  gdi::PaintOnScreen([&](gdi::ScreenCanvas& canvas) {
    PaintFace(canvas, window);
    return true;
  });
}

}  // namespace platform::window
