// The SDL window that shows the screen surface and turns its host events
// into the device's input; the SDL display owns the one open window.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "display/sdl_flash.h"
#include "display/sdl_present.h"
#include "display/view_fit.h"
#include "platform.h"

namespace platform {

// The window and the way it shows the screen, always created and destroyed
// together, on the thread that runs the message loop.
class SdlWindow {
 public:
  ~SdlWindow();

  bool Open(int screenWidth, int screenHeight, int zoom, std::string* error);
  void Pump(int timeoutMs);
  // Any thread. Several wakes before the pump runs need only one event.
  void Wake();
  void SetTitle(const wchar_t* title);
  std::string PresentWay() const;
  int ShowMessageBox(const wchar_t* text, const wchar_t* caption, UINT type);

 private:
  // Before the first present: any version differs from it.
  static constexpr std::uint64_t NOTHING_SHOWN = ~std::uint64_t{0};
  // How often the window is worth redrawing when the display does not say:
  // pictures faster than the screen refreshes are never seen.
  static constexpr int DEFAULT_REFRESH_HZ = 60;

  bool Fail(const char* what, std::string* error);
  void ShowTitle();
  void ShowTitleFigures();
  static void StartingSize(int zoom, int& width, int& height);
  void Refit(int screenWidth, int screenHeight);
  void Refit();
  bool FlashDue(const display::FlashRequest& flash) const;
  void Present();
  void PresentFlash(const display::FlashRequest& flash);
  void ReplacePresenter();
  std::optional<display::ScreenPoint> ScreenPointOf(int x, int y) const;
  void HandleMouseButton(const SDL_MouseButtonEvent& button, bool down);
  void Handle(const SDL_Event& event);
  bool WaitForEvent(SDL_Event* event, int waitMs);

  SDL_Window* window_ = nullptr;
  std::unique_ptr<display::Presenter> presenter_;
  std::optional<display::ViewFit> fit_;
  double pixelsPerUnitX_ = 1.0;
  double pixelsPerUnitY_ = 1.0;
  Uint32 wakeEvent_ = 0;
  int wakeFd_ = -1;  // on X, an eventfd the loop waits on: wakes never go through Xlib
  std::atomic<bool> wakePending_{false};
  bool shown_ = false;
  bool lostHandled_ = false;
  bool whole_ = true;  // the next present redraws every pixel of the window
  std::uint64_t shownVersion_ = NOTHING_SHOWN;
  std::uint64_t flashShown_ = 0;   // the number of the flash request shown last
  std::string title_ = "csi_app";  // until the main window gives its own
  std::string figures_;
  std::chrono::steady_clock::time_point lastPresent_{};
  std::chrono::microseconds presentInterval_{1000000 / DEFAULT_REFRESH_HZ};
};

}  // namespace platform
