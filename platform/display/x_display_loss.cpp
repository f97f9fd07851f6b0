// The X server going away under the SDL window: Xlib's I/O error handler
// marks the display lost and jumps out of the SDL call that met it, so the
// process goes on; the SDL display then never touches the connection again
// and closes the main window, and the program ends the usual way (worker
// stopped, camera closed).
#include "display/x_display_loss.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>

namespace platform {
namespace {

std::atomic<bool> xDisplayLost{false};
Display* watchedDisplay = nullptr;  // the loop's thread only
thread_local std::jmp_buf* armedJump = nullptr;

[[noreturn]] void LeaveDeadConnection() {
  // Inside WhileXDisplayAlive on this thread: back to it. Elsewhere (no SDL
  // call of ours is running here), the thread cannot go on with the
  // connection, and only the loop's thread uses it.
  if (std::jmp_buf* jump = armedJump) {
    std::longjmp(*jump, 1);
  }
  for (;;) {
    SDL_Delay(1000);
  }
}

int OnXInputOutputError(Display*) {
  xDisplayLost.store(true);
  LeaveDeadConnection();
}

// Reached only when the I/O handler was left some other way; never exit().
void OnXConnectionLost(Display*, void*) {
  xDisplayLost.store(true);
  LeaveDeadConnection();
}

}  // namespace

void WatchXDisplayLoss(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return;
  }
  watchedDisplay = info.info.x11.display;
  XSetIOErrorHandler(OnXInputOutputError);
  XSetIOErrorExitHandler(watchedDisplay, OnXConnectionLost, nullptr);
}

bool XDisplayLost() { return xDisplayLost.load(); }

bool DisplayLost() { return XDisplayLost(); }

namespace x_loss {

void Arm(std::jmp_buf* jump) { armedJump = jump; }
void Disarm() { armedJump = nullptr; }
void CheckConnection() {
  if (watchedDisplay) {
    XPending(watchedDisplay);
  }
}

}  // namespace x_loss
}  // namespace platform
