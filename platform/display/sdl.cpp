// The SDL2 display: starting SDL's video on the desktop, the one open window,
// and the display's entry points the platform calls.
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <report_failure.h>
#include "display/sdl_flash.h"
#include "display/sdl_library.h"
#include "display/sdl_present.h"
#include "display/sdl_window.h"
#include "display/x_display_loss.h"
#include "display/x_library.h"
#include "display_backend.h"
#include "platform_seams.h"

namespace platform {
namespace {

using display::Sdl;

// The open window. Written only by Open/Close on the loop's thread, which is
// also the only thread of pump, setTitle and messageBox; wake may come from
// any thread, so it and the writers take the lock.
std::mutex sdlMutex;
std::unique_ptr<SdlWindow> sdlWindow;

bool EnvironmentHas(const char* name) {
  const char* value = Sdl().getenv(name);
  return value && *value;
}

// Unless SDL_VIDEODRIVER names a driver, ask SDL only for a desktop's: left
// to itself, with no desktop it quietly opens a window nobody can see.
bool ChooseVideoDriver(std::string* error) {
  if (EnvironmentHas("SDL_VIDEODRIVER")) {
    return true;
  }
  if (EnvironmentHas("DISPLAY")) {
    Sdl().SetHint(SDL_HINT_VIDEODRIVER, "x11");
  } else if (EnvironmentHas("WAYLAND_DISPLAY")) {
    Sdl().SetHint(SDL_HINT_VIDEODRIVER, "wayland");
  } else {
    return ReportFailure(error,
                         "no display is reachable: neither DISPLAY nor WAYLAND_DISPLAY is set "
                         "(SDL_VIDEODRIVER can name a driver)");
  }
  return true;
}

void WakeWindow() {
  std::lock_guard lock(sdlMutex);
  if (sdlWindow) {
    sdlWindow->Wake();
  }
}

// Each entry tolerates a closed window, in case the display is still set
// when CloseSdlDisplay has run.
const DisplayBackend WINDOW_DISPLAY{
    "sdl",
    [](int timeoutMs) {
      if (sdlWindow) {
        sdlWindow->Pump(timeoutMs);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
      }
    },
    WakeWindow,
    [](const wchar_t* title) {
      if (sdlWindow) {
        sdlWindow->SetTitle(title);
      }
    },
    [](const wchar_t* text, const wchar_t* caption, UINT type) {
      if (!sdlWindow) {
        return HeadlessDisplay()->messageBox(text, caption, type);
      }
      return sdlWindow->ShowMessageBox(text, caption, type);
    },
};

}  // namespace

const DisplayBackend* OpenSdlDisplay(std::string* error, int zoom) {
  CloseSdlDisplay();
  // Xlib first: libSDL2 needs it too, so a missing or broken one is named
  // as itself, not as a failure of SDL.
  if (!display::LoadXLibrary(error) || !display::LoadSdlLibrary(error)) {
    return nullptr;
  }
  if (!ChooseVideoDriver(error)) {
    return nullptr;
  }
  // Signals belong to the launcher, which closes the window on SIGINT/SIGTERM.
  Sdl().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // SDL's own window surface is then the video driver's (on X11 an XShm
  // image), not a texture of a renderer that may be a slow software GL; a
  // driver without one leaves the display to its renderer. A user's
  // SDL_FRAMEBUFFER_ACCELERATION still decides.
  if (!EnvironmentHas("SDL_FRAMEBUFFER_ACCELERATION")) {
    Sdl().SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  // Before SDL's video starts: a server that dies from here on is a lost
  // display, never Xlib's exit().
  InstallXErrorHandlers();
  int initialised = -1;
  if (!WhileXDisplayAlive([&] { initialised = Sdl().Init(SDL_INIT_VIDEO); })) {
    ReportFailure(error, "display lost");
    return nullptr;  // SDL is left as it is: it would talk to the dead server
  }
  if (initialised != 0) {
    ReportFailure(error, std::string("SDL cannot start video: ") + Sdl().GetError());
    Sdl().Quit();
    return nullptr;
  }
  display::ResetFlashes();
  auto window = std::make_unique<SdlWindow>();
  SdlWindow* opening = window.get();
  bool opened = false;
  if (!WhileXDisplayAlive(
          [&] { opened = opening->Open(ScreenWidth(), ScreenHeight(), zoom, error); })) {
    static_cast<void>(window.release());  // never torn down: it belongs to the dead server
    ReportFailure(error, "display lost");
    return nullptr;
  }
  if (!opened) {
    return nullptr;  // its destructor quits SDL
  }
  {
    std::lock_guard lock(sdlMutex);
    sdlWindow = std::move(window);
  }
  // A change to the screen ends the pump's wait, which can then be long:
  // an idle window costs nothing, and a picture is not waited for by
  // looking again and again.
  SetScreenChangeHook(WakeWindow);
  return &WINDOW_DISPLAY;
}

void CloseSdlDisplay() {
  SetScreenChangeHook(nullptr);
  std::unique_ptr<SdlWindow> closing;
  {
    std::lock_guard lock(sdlMutex);
    closing.swap(sdlWindow);
  }
  display::ResetFlashes();
  // Destroyed outside the lock; no wake can reach it any more. A window on a
  // lost X connection is left as it is: tearing it down would talk to the
  // dead server.
  if (XDisplayLost()) {
    static_cast<void>(closing.release());
  }
}

std::uint64_t ShowDisplayFlash(DisplayFlash flash) {
  std::lock_guard lock(sdlMutex);
  if (!sdlWindow) {
    return 0;
  }
  const std::uint64_t number = display::RequestFlash(flash);
  sdlWindow->Wake();
  return number;
}

std::string SdlPresentWay() { return sdlWindow ? sdlWindow->PresentWay() : ""; }

void FailNextSdlSurfaceDraw() { display::FailNextSurfaceDraw(); }

}  // namespace platform
