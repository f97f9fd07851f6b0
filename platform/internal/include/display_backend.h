// Where the screen surface goes and where input comes from. A display is a
// name plus a small table of functions; headless and sdl are peers.
#pragma once

#include <string>

#include "platform.h"

namespace platform {

struct DisplayBackend {
  const char* name;
  // Called on the UI thread while it waits for a message: show the screen if
  // it changed, turn host input into Post* calls (platform_seams.h), and
  // return within timeoutMs. Null: the UI thread simply sleeps on its queue.
  void (*pump)(int timeoutMs);
  // Any thread: make a pump that is waiting return early. May be null.
  void (*wake)();
  // The first top-level window was created with this title. May be null.
  void (*setTitle)(const wchar_t* title);
  // A modal message box; returns the button chosen (IDOK).
  int (*messageBox)(const wchar_t* text, const wchar_t* caption, UINT type);
};

// Memory only: message boxes become one line on standard error, "CAPTION: text".
const DisplayBackend* HeadlessDisplay();

// A real, resizable SDL2 window showing the screen scaled to fit. It starts
// at zoom times the screen's size; zoom 0 is 1, or the largest scale that
// fits the desktop when the screen is larger. Call on the thread that will
// run the message loop, after CreateScreen. Returns null and fills error
// (when given) when SDL cannot start a video device.
const DisplayBackend* OpenSdlDisplay(std::string* error, int zoom = 0);
void CloseSdlDisplay();

// For tests, on the loop's thread: how the open SDL window shows the screen
// now, "surface" or "texture"; empty without a window, or once no way is left.
std::string SdlPresentWay();
// For tests, any thread: the window surface's next draw fails as if SDL had
// lost it, so the display hands over to the texture.
void FailNextSdlSurfaceDraw();

}  // namespace platform
