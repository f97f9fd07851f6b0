// The ways the SDL window shows the screen, and the choice between them by
// what SDL offers on this machine: its own window surface (on X11 a shared
// memory image, XShm) filled by the display's own 5-5-5 widening, or else a
// renderer with a 5-5-5 streaming texture. Only the changed part of the
// screen is widened and sent.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/view_fit.h"
#include "platform.h"

namespace platform::display {

// The screen's pixels, read under the screen's lock.
struct ScreenView {
  const std::uint16_t* pixels = nullptr;
  int width = 0;
  int height = 0;
};

class Presenter {
 public:
  virtual ~Presenter() = default;
  // "surface" or "texture", for diagnostics.
  virtual const char* Name() const = 0;
  // The size in pixels the picture is fitted into.
  virtual void OutputSize(int& width, int& height) const = 0;
  // Under the screen's lock, so it is quick: converts the changed rectangle
  // of the screen into what the window is drawn from; whole redraws every
  // pixel of the window, border included (after a resize or an expose).
  // False when SDL failed; SDL_GetError says why.
  virtual bool Draw(const ScreenView& screen, const RECT& changed, const ViewFit& fit,
                    bool whole) = 0;
  // In place of Draw: the whole window one grey (0 black .. 255 white), the
  // screen not shown; the next Draw is a whole one. False when SDL failed.
  virtual bool Flood(std::uint8_t grey) = 0;
  // Outside the lock: sends what Draw or Flood drew to the window.
  virtual bool Send() = 0;
};

// CSI_SDL_PRESENT=surface|texture forces one way (for measurements; any
// other value is an error);
// otherwise the window surface when SDL has one for this window, then the
// texture, which is also the way after the surface failed. Null, with error
// filled when given, when none works.
std::unique_ptr<Presenter> ChoosePresenter(SDL_Window* window, std::string* error,
                                           bool surfaceFailed = false);

// For tests: the window surface's next Draw fails.
void FailNextSurfaceDraw();

}  // namespace platform::display
