// The SDL window: presents the screen surface (or the latency probe's flash)
// at the desktop's refresh rate, keeps the picture fitted to the window's
// size, and posts its mouse, key and close events to the device.
#include "display/sdl_window.h"

#include <monotonic_clock.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <report_failure.h>
#include "display/screen_shown.h"
#include "display/sdl_keys.h"
#include "display/sdl_library.h"
#include "display/title_figures.h"
#include "display/x_display_loss.h"
#include "display_backend.h"
#include "gdi/screen_surface.h"
#include "kernel/host_text.h"
#include "platform_seams.h"

namespace platform {
namespace {

using display::Sdl;

constexpr std::uint8_t FLASH_WHITE = 255;

}  // namespace

SdlWindow::~SdlWindow() {
  StopWatchingXWindow();
  if (wakeFd_ >= 0) {
    ::close(wakeFd_);
  }
  // A lost display is never touched again, not even to tear it down.
  if (XDisplayLost()) {
    static_cast<void>(presenter_.release());
    return;
  }
  // The presenter's textures and renderer go before the window, and all
  // before SDL_Quit, which does not free them.
  presenter_.reset();
  if (window_) {
    Sdl().DestroyWindow(window_);
  }
  Sdl().Quit();
}

bool SdlWindow::Open(int screenWidth, int screenHeight, int zoom, std::string* error) {
  int width = screenWidth;
  int height = screenHeight;
  StartingSize(zoom, width, height);
  // The window stays hidden until the program's main window exists, so a
  // start-up that fails shows only its message box; it is named after the
  // main window only then, so nobody finds it before it is shown.
  window_ = Sdl().CreateWindow("csi_app", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                               height, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (!window_) {
    return Fail("cannot create a window", error);
  }
  presenter_ = display::ChoosePresenter(window_, error);
  if (!presenter_) {
    return false;
  }
  wakeEvent_ = Sdl().RegisterEvents(1);
  if (wakeEvent_ == static_cast<Uint32>(-1)) {
    return Fail("cannot register an event", error);
  }
  SDL_DisplayMode mode{};
  const int refresh =
      Sdl().GetCurrentDisplayMode(std::max(Sdl().GetWindowDisplayIndex(window_), 0), &mode) == 0 &&
              mode.refresh_rate > 0
          ? mode.refresh_rate
          : DEFAULT_REFRESH_HZ;
  presentInterval_ = std::chrono::microseconds(1000000 / refresh);
  flashShown_ = display::RequestedFlash().number;
  Refit();
  if (WatchXDisplayLoss(window_)) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
      return ReportFailure(
          error, std::string("cannot make the window's wake-up counter: ") + std::strerror(errno));
    }
  }
  return true;
}

void SdlWindow::Pump(int timeoutMs) {
  const bool alive = WhileXDisplayAlive([&] {
    ShowTitleFigures();
    Present();
    int waitMs = timeoutMs;
    const display::FlashRequest flash = display::RequestedFlash();
    if (shown_ && FlashDue(flash)) {
      waitMs = 0;  // a present that failed: the way after it tries again now
    } else if (shown_ && flash.flash == DisplayFlash::Off &&
               (whole_ || ScreenVersion() != shownVersion_)) {
      // A change waits for the next refresh, and the wait for host events
      // ends then.
      const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(
          lastPresent_ + presentInterval_ - std::chrono::steady_clock::now() +
          std::chrono::microseconds(999));
      waitMs = std::clamp(static_cast<int>(due.count()), 0, timeoutMs);
    }
    SDL_Event event;
    if (WaitForEvent(&event, waitMs)) {
      Handle(event);
      while (Sdl().PollEvent(&event)) {
        Handle(event);
      }
    }
    Present();
  });
  if (!alive) {
    // Once: the main window closes as if its close box were used.
    if (!lostHandled_) {
      lostHandled_ = PostCloseRequest();
    }
    Sdl().Delay(static_cast<Uint32>(timeoutMs));
  }
}

// On X the loop waits on the connection and the wake-up counter itself (see
// WaitForXInput): the first SDL poll finds what is already there, and never
// waits, so SDL never asks a waking thread to write to the server.
bool SdlWindow::WaitForEvent(SDL_Event* event, int waitMs) {
  if (wakeFd_ < 0) {
    return Sdl().WaitEventTimeout(event, waitMs) != 0;
  }
  if (Sdl().PollEvent(event)) {
    return true;
  }
  if (waitMs != 0) {
    WaitForXInput(wakeFd_, waitMs);
  }
  // Cleared before the counter is read: a wake after this writes again.
  wakePending_.store(false);
  eventfd_t wakes = 0;
  static_cast<void>(::eventfd_read(wakeFd_, &wakes));
  return Sdl().PollEvent(event);
}

void SdlWindow::Wake() {
  if (XDisplayLost() || wakePending_.exchange(true)) {
    return;
  }
  if (wakeFd_ >= 0) {
    static_cast<void>(::eventfd_write(wakeFd_, 1));
    return;
  }
  SDL_Event event{};
  event.type = wakeEvent_;
  if (Sdl().PushEvent(&event) != 1) {
    wakePending_.store(false);
  }
}

void SdlWindow::SetTitle(const wchar_t* title) {
  title_ = ToUtf8(title ? title : L"");
  WhileXDisplayAlive([&] {
    ShowTitle();
    if (!shown_) {
      Sdl().ShowWindow(window_);
      shown_ = true;
      whole_ = true;
    }
  });
}

std::string SdlWindow::PresentWay() const { return presenter_ ? presenter_->Name() : ""; }

int SdlWindow::ShowMessageBox(const wchar_t* text, const wchar_t* caption, UINT type) {
  const std::string utf8Text = ToUtf8(text ? text : L"");
  const std::string utf8Caption = ToUtf8(caption ? caption : L"");
  int shown = -1;
  WhileXDisplayAlive([&] {
    shown = Sdl().ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, utf8Caption.c_str(),
                                       utf8Text.c_str(), shown_ ? window_ : nullptr);
  });
  if (shown != 0) {
    // No box could be shown (no usable desktop): the line still tells.
    return HeadlessDisplay()->messageBox(text, caption, type);
  }
  return IDOK;
}

bool SdlWindow::Fail(const char* what, std::string* error) {
  return ReportFailure(error, std::string("SDL ") + what + ": " + Sdl().GetError());
}

// The one place the window's title is set.
// The title, and the figures after it once there are any.
void SdlWindow::ShowTitle() {
  const std::string shown = figures_.empty() ? title_ : title_ + " - " + figures_;
  Sdl().SetWindowTitle(window_, shown.c_str());
}

void SdlWindow::ShowTitleFigures() {
  if (auto figures = TakeTitleFigures()) {
    figures_ = std::move(*figures);
    if (shown_) {
      ShowTitle();
    }
  }
}

// zoom times the screen (without a zoom, 1), always within the desktop so
// that the whole screen and its buttons are shown: a zoom too large for it
// is reduced, and said; a screen larger than the desktop starts at the
// largest size of its shape that fits there.
void SdlWindow::StartingSize(int zoom, int& width, int& height) {
  SDL_Rect usable{};
  if (Sdl().GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
    width *= std::max(zoom, 1);
    height *= std::max(zoom, 1);
    return;
  }
  const auto start = display::ViewFit::StartingSize(width, height, zoom, usable.w, usable.h);
  if (zoom > 0 && start.scale != zoom) {
    const std::string taken =
        start.scale > 0 ? "zoom " + std::to_string(start.scale) : "the largest size that fits";
    std::fprintf(stderr,
                 "csi_app: --zoom=%d makes a %dx%d window, larger than the %dx%d desktop; "
                 "starting at %dx%d (%s)\n",
                 zoom, width * zoom, height * zoom, usable.w, usable.h, start.width, start.height,
                 taken.c_str());
  }
  width = start.width;
  height = start.height;
}

// After a resize: the fit of the screen into the window as it is now.
void SdlWindow::Refit(int screenWidth, int screenHeight) {
  int width = 0;
  int height = 0;
  presenter_->OutputSize(width, height);
  int windowWidth = 0;
  int windowHeight = 0;
  Sdl().GetWindowSize(window_, &windowWidth, &windowHeight);
  fit_.emplace(screenWidth, screenHeight, width, height);
  // Mouse points come in window units; they differ from pixels only on
  // scaled desktops.
  pixelsPerUnitX_ = windowWidth > 0 ? static_cast<double>(width) / windowWidth : 1.0;
  pixelsPerUnitY_ = windowHeight > 0 ? static_cast<double>(height) / windowHeight : 1.0;
  whole_ = true;
}

void SdlWindow::Refit() {
  Refit(fit_ ? fit_->ScreenWidth() : ScreenWidth(), fit_ ? fit_->ScreenHeight() : ScreenHeight());
}

// Whether the window still has to show the flash asked for: a new request,
// or the one shown needing all its pixels again (after a resize or an expose).
bool SdlWindow::FlashDue(const display::FlashRequest& flash) const {
  return flash.number != flashShown_ || (flash.flash != DisplayFlash::Off && whole_);
}

void SdlWindow::Present() {
  if (!shown_ || XDisplayLost()) {
    return;
  }
  const display::FlashRequest flash = display::RequestedFlash();
  if (flash.flash != DisplayFlash::Off) {
    PresentFlash(flash);
    return;
  }
  // Back from a flash: every pixel of the screen again.
  const bool leavingFlash = flash.number != flashShown_;
  if (leavingFlash) {
    whole_ = true;
  }
  const std::uint64_t version = ScreenVersion();
  if (!whole_ && version == shownVersion_) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!whole_ && now < lastPresent_ + presentInterval_) {
    return;
  }
  // Read before drawing: a change made meanwhile shows next time.
  shownVersion_ = version;
  lastPresent_ = now;
  bool drawn = true;
  // Widened straight from the screen under its lock (a copy first would
  // cost more than the few hundred microseconds a blit may wait); sent
  // to the window outside it.
  ReadScreenChanges([&](const std::uint16_t* pixels, int width, int height, const RECT& changed) {
    // The window may have changed size before its event came: fit to what
    // the presenter draws into now, so the picture and the mouse agree.
    int outputWidth = 0;
    int outputHeight = 0;
    presenter_->OutputSize(outputWidth, outputHeight);
    if (width != fit_->ScreenWidth() || height != fit_->ScreenHeight() ||
        outputWidth != fit_->WindowWidth() || outputHeight != fit_->WindowHeight()) {
      Refit(width, height);
    }
    const bool whole = whole_;
    whole_ = false;
    drawn = presenter_->Draw(display::ScreenView{pixels, width, height}, changed, *fit_, whole);
  });
  if (drawn && presenter_->Send()) {
    display::NoteScreenShown(version, MonotonicNowNs());
    if (leavingFlash) {
      flashShown_ = flash.number;
      display::NoteFlashShown(flash.number, MonotonicNowNs());
    }
    return;
  }
  ReplacePresenter();
}

// The whole window black or white, and nothing of the screen: whatever the
// tool draws meanwhile waits for the flashes to end. The moment noted is
// when the server has taken the picture, not when it was asked for.
void SdlWindow::PresentFlash(const display::FlashRequest& flash) {
  if (!FlashDue(flash)) {
    return;
  }
  whole_ = false;
  const std::uint8_t grey = flash.flash == DisplayFlash::White ? FLASH_WHITE : 0;
  if (presenter_->Flood(grey) && presenter_->Send()) {
    SyncXDisplay();
    if (flash.number != flashShown_) {
      flashShown_ = flash.number;
      display::NoteFlashShown(flash.number, MonotonicNowNs());
    }
    return;
  }
  ReplacePresenter();
}

// The way chosen stopped working: say so once, and show it again the
// other way from now on.
void SdlWindow::ReplacePresenter() {
  std::fprintf(stderr, "csi_app: the SDL %s present failed (%s); trying another way\n",
               presenter_->Name(), Sdl().GetError());
  const bool wasTexture = std::strcmp(presenter_->Name(), "texture") == 0;
  presenter_.reset();
  std::string error;
  if (!wasTexture) {
    presenter_ = display::ChoosePresenter(window_, &error, /*surfaceFailed=*/true);
  }
  if (!presenter_) {
    // A texture that failed has no way left to hand over to.
    if (error.empty()) {
      error = "no other way to present is left";
    }
    std::fprintf(stderr, "csi_app: %s; the window shows nothing more\n", error.c_str());
    shown_ = false;
    return;
  }
  Refit();
}

// A window point as the screen point it shows; none on the border.
std::optional<display::ScreenPoint> SdlWindow::ScreenPointOf(int x, int y) const {
  return fit_->ScreenPointAt(static_cast<int>(x * pixelsPerUnitX_),
                             static_cast<int>(y * pixelsPerUnitY_));
}

void SdlWindow::HandleMouseButton(const SDL_MouseButtonEvent& button, bool down) {
  if (button.button != SDL_BUTTON_LEFT) {
    return;
  }
  const auto point = ScreenPointOf(button.x, button.y);
  if (point) {
    PostMouseButton(point->x, point->y, down);
  } else if (!down) {
    // A release on the border, after a press on the picture, lets go of
    // whatever was pressed without clicking it.
    PostMouseButton(-1, -1, false);
  }
  // A press on the border is no click.
}

void SdlWindow::Handle(const SDL_Event& event) {
  if (XWindowDestroyed(event)) {
    return;  // the next pump closes the main window, as for a dead server
  }
  switch (event.type) {
    case SDL_QUIT:
      PostCloseRequest();
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          PostCloseRequest();
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          Refit();
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          whole_ = true;
          break;
        default:
          break;
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      HandleMouseButton(event.button, event.type == SDL_MOUSEBUTTONDOWN);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (const UINT key = VirtualKeyOfScancode(event.key.keysym.scancode)) {
        PostKey(key, event.type == SDL_KEYDOWN);
      }
      break;
    default:
      if (event.type == wakeEvent_) {
        wakePending_.store(false);
      }
      break;
  }
}

}  // namespace platform
