// The SDL2 display: a desktop window showing the screen surface, and its input.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "display_backend.h"
#include "display/sdl_keys.h"
#include "display/x_display_loss.h"
#include "platform_seams.h"

namespace platform {
namespace {

// Before the first present: any version differs from it.
constexpr std::uint64_t SDL_NOTHING_SHOWN = ~std::uint64_t{0};

struct SdlFree {
  void operator()(char* text) const { SDL_free(text); }
};

std::string Utf8Of(const wchar_t* text) {
  if (!text) return {};
  std::unique_ptr<char, SdlFree> converted(SDL_iconv_wchar_utf8(text));
  return converted ? std::string(converted.get()) : std::string();
}

// The window, its renderer and its streaming 5-5-5 texture, always created
// and destroyed together, on the thread that runs the message loop.
class SdlWindow {
 public:
  ~SdlWindow() {
    // SDL_Quit does not free textures, so everything goes first.
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  bool Open(int width, int height, std::string& error) {
    width_ = width;
    height_ = height;
    // The window stays hidden until the program's main window exists, so a
    // start-up that fails shows only its message box.
    window_ = SDL_CreateWindow("csi_app", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                               height, SDL_WINDOW_HIDDEN);
    if (!window_) return Fail("cannot create a window", error);
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) return Fail("cannot create a renderer", error);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB555, SDL_TEXTUREACCESS_STREAMING,
                                 width, height);
    if (!texture_) return Fail("cannot create a 5-5-5 texture", error);
    wakeEvent_ = SDL_RegisterEvents(1);
    if (wakeEvent_ == static_cast<Uint32>(-1)) return Fail("cannot register an event", error);
    pixels_.assign(static_cast<std::size_t>(width) * height, 0);
    WatchXDisplayLoss(window_);
    return true;
  }

  void Pump(int timeoutMs) {
    const bool alive = WhileXDisplayAlive([&] {
      Present();
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, timeoutMs)) {
        Handle(event);
        while (SDL_PollEvent(&event)) Handle(event);
      }
      Present();
    });
    if (!alive) {
      // Once: the main window closes as if its close box were used.
      if (!lostHandled_) lostHandled_ = PostCloseRequest();
      SDL_Delay(static_cast<Uint32>(timeoutMs));
    }
  }

  // Any thread. Several wakes before the pump runs need only one event.
  void Wake() {
    if (XDisplayLost() || wakePending_.exchange(true)) return;
    SDL_Event event{};
    event.type = wakeEvent_;
    if (SDL_PushEvent(&event) != 1) wakePending_.store(false);
  }

  void SetTitle(const wchar_t* title) {
    const std::string utf8Title = Utf8Of(title);
    WhileXDisplayAlive([&] {
      SDL_SetWindowTitle(window_, utf8Title.c_str());
      if (!shown_) {
        SDL_ShowWindow(window_);
        shown_ = true;
        shownVersion_ = SDL_NOTHING_SHOWN;
      }
    });
  }

  int ShowMessageBox(const wchar_t* text, const wchar_t* caption, UINT type) {
    const std::string utf8Text = Utf8Of(text);
    const std::string utf8Caption = Utf8Of(caption);
    int shown = -1;
    WhileXDisplayAlive([&] {
      shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, utf8Caption.c_str(), utf8Text.c_str(),
                                       shown_ ? window_ : nullptr);
    });
    if (shown != 0) {
      // No box could be shown (no usable desktop): the line still tells.
      return HeadlessDisplay()->messageBox(text, caption, type);
    }
    return IDOK;
  }

 private:
  bool Fail(const char* what, std::string& error) {
    error = std::string("SDL ") + what + ": " + SDL_GetError();
    return false;
  }

  void Present() {
    if (XDisplayLost()) return;
    const std::uint64_t version = ScreenVersion();
    if (!shown_ || version == shownVersion_) return;
    // Read before copying: a change made during the copy shows next time.
    shownVersion_ = version;
    ReadScreen([&](const std::uint16_t* pixels, int width, int height) {
      const int rows = std::min(height, height_);
      const std::size_t rowBytes = static_cast<std::size_t>(std::min(width, width_)) * 2;
      for (int y = 0; y < rows; ++y) {
        std::memcpy(&pixels_[static_cast<std::size_t>(y) * width_], pixels + static_cast<std::size_t>(y) * width,
                    rowBytes);
      }
    });
    SDL_UpdateTexture(texture_, nullptr, pixels_.data(), width_ * 2);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }

  void Handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        PostCloseRequest();
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) PostCloseRequest();
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) shownVersion_ = SDL_NOTHING_SHOWN;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        // The window is the screen's size, so a window point is a screen point.
        if (event.button.button == SDL_BUTTON_LEFT) {
          PostMouseButton(event.button.x, event.button.y, event.type == SDL_MOUSEBUTTONDOWN);
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        if (const UINT key = VirtualKeyOfScancode(event.key.keysym.scancode)) {
          PostKey(key, event.type == SDL_KEYDOWN);
        }
        break;
      default:
        if (event.type == wakeEvent_) wakePending_.store(false);
        break;
    }
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  Uint32 wakeEvent_ = 0;
  std::atomic<bool> wakePending_{false};
  bool shown_ = false;
  bool lostHandled_ = false;
  std::uint64_t shownVersion_ = SDL_NOTHING_SHOWN;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint16_t> pixels_;
};

// The open window. Written only by Open/Close on the loop's thread, which is
// also the only thread of pump, setTitle and messageBox; wake may come from
// any thread, so it and the writers take the lock.
std::mutex sdlMutex;
std::unique_ptr<SdlWindow> sdlWindow;
std::string sdlError;

bool EnvironmentHas(const char* name) {
  const char* value = SDL_getenv(name);
  return value && *value;
}

// Unless SDL_VIDEODRIVER names a driver, ask SDL only for a desktop's: left
// to itself, with no desktop it quietly opens a window nobody can see.
bool ChooseVideoDriver(std::string& error) {
  if (EnvironmentHas("SDL_VIDEODRIVER")) return true;
  if (EnvironmentHas("DISPLAY")) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  } else if (EnvironmentHas("WAYLAND_DISPLAY")) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
  } else {
    error = "no display is reachable: neither DISPLAY nor WAYLAND_DISPLAY is set (SDL_VIDEODRIVER can name a driver)";
    return false;
  }
  return true;
}

// Each entry tolerates a closed window, in case the display is still set
// when CloseSdlDisplay has run.
const DisplayBackend SDL_DISPLAY{
    "sdl",
    [](int timeoutMs) {
      if (sdlWindow) {
        sdlWindow->Pump(timeoutMs);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
      }
    },
    [] {
      std::lock_guard lock(sdlMutex);
      if (sdlWindow) sdlWindow->Wake();
    },
    [](const wchar_t* title) {
      if (sdlWindow) sdlWindow->SetTitle(title);
    },
    [](const wchar_t* text, const wchar_t* caption, UINT type) {
      if (!sdlWindow) return HeadlessDisplay()->messageBox(text, caption, type);
      return sdlWindow->ShowMessageBox(text, caption, type);
    },
};

}  // namespace

const DisplayBackend* OpenSdlDisplay(const char** error) {
  CloseSdlDisplay();
  sdlError.clear();
  auto fail = [&] {
    if (error) *error = sdlError.c_str();
    return nullptr;
  };
  if (!ChooseVideoDriver(sdlError)) return fail();
  // Signals belong to the launcher, which closes the window on SIGINT/SIGTERM.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    sdlError = std::string("SDL cannot start video: ") + SDL_GetError();
    SDL_Quit();
    return fail();
  }
  auto window = std::make_unique<SdlWindow>();
  if (!window->Open(ScreenWidth(), ScreenHeight(), sdlError)) return fail();  // its destructor quits SDL
  std::lock_guard lock(sdlMutex);
  sdlWindow = std::move(window);
  return &SDL_DISPLAY;
}

void CloseSdlDisplay() {
  std::unique_ptr<SdlWindow> closing;
  {
    std::lock_guard lock(sdlMutex);
    closing.swap(sdlWindow);
  }
  // Destroyed outside the lock; no wake can reach it any more. A window on a
  // lost X connection is left as it is: tearing it down would talk to the
  // dead server.
  if (XDisplayLost()) static_cast<void>(closing.release());
}

}  // namespace platform
