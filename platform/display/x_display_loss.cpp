// The X server going away under the SDL window: Xlib's I/O error handler
// marks the display lost and jumps out of the SDL call that met it, so the
// process goes on; the SDL display then never touches the connection again
// and closes the main window, and the program ends the usual way (worker
// stopped, camera closed). A request the server refuses is not fatal either.
// The loop waits on the connection itself, so that no other thread's wake-up
// goes through Xlib.
#include "display/x_display_loss.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <poll.h>

#include <atomic>
#include <cstdio>

#include "display/sdl_library.h"
#include "display/x_library.h"

namespace platform {
namespace {

using display::Sdl;
using display::Xlib;

std::atomic<bool> xDisplayLost{false};
Display* watchedDisplay = nullptr;  // the loop's thread only
// The window's X id, 0 when there is none to watch; read by the error
// handler on whichever thread met the error.
std::atomic<unsigned long> watchedWindow{0};
thread_local std::jmp_buf* armedJump = nullptr;

[[noreturn]] void LeaveDeadConnection() {
  // Inside WhileXDisplayAlive on this thread: back to it. Elsewhere (no SDL
  // call of ours is running here), the thread cannot go on with the
  // connection, and only the loop's thread uses it.
  if (std::jmp_buf* jump = armedJump) {
    std::longjmp(*jump, 1);
  }
  for (;;) {
    Sdl().Delay(1000);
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

// A refused request is no lost connection. Xlib's default handler would exit()
// the process with the worker still running. The one met in practice is SDL's
// wake-up message sent from another thread to the window it waited on, just
// as that window went away: harmless, so not even said. Anything else is said
// once and the viewer goes on.
int OnXProtocolError(Display* display, XErrorEvent* event) {
  if (event->error_code == BadWindow && event->request_code == X_SendEvent) {
    return 0;
  }
  // Our window gone while we still use it: another program destroyed it,
  // and nothing can be shown any more.
  const unsigned long window = watchedWindow.load();
  if (window != 0 && event->resourceid == window &&
      (event->error_code == BadWindow || event->error_code == BadDrawable)) {
    xDisplayLost.store(true);
    return 0;
  }
  static std::atomic<bool> said{false};
  if (!said.exchange(true)) {
    char text[160] = {};
    Xlib().GetErrorText(display, event->error_code, text, sizeof text - 1);
    std::fprintf(stderr, "csi_app: X error (request %d): %s\n", event->request_code, text);
  }
  return 0;
}

}  // namespace

bool WatchXDisplayLoss(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !Sdl().GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return false;
  }
  watchedDisplay = info.info.x11.display;
  watchedWindow.store(info.info.x11.window);
  InstallXErrorHandlers();
  Xlib().SetIOErrorExitHandler(watchedDisplay, OnXConnectionLost, nullptr);
  // The window's own X events, to see its destruction by another program.
  Sdl().EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  return true;
}

void InstallXErrorHandlers() {
  Xlib().SetIOErrorHandler(OnXInputOutputError);
  Xlib().SetErrorHandler(OnXProtocolError);
}

void StopWatchingXWindow() { watchedWindow.store(0); }

bool XWindowDestroyed(const SDL_Event& event) {
  if (event.type != SDL_SYSWMEVENT || !event.syswm.msg ||
      event.syswm.msg->subsystem != SDL_SYSWM_X11) {
    return false;
  }
  const XEvent& x = event.syswm.msg->msg.x11.event;
  const unsigned long window = watchedWindow.load();
  if (x.type != DestroyNotify || window == 0 || x.xdestroywindow.window != window) {
    return false;
  }
  xDisplayLost.store(true);
  return true;
}

void SyncXDisplay() {
  if (watchedDisplay) {
    Xlib().Sync(watchedDisplay, False);
  }
}

void WaitForXInput(int wakeFd, int timeoutMs) {
  if (!watchedDisplay) {
    return;
  }
  // What was drawn goes out before the wait, and events Xlib has already
  // read are not waited for (the socket would not show them).
  Xlib().Flush(watchedDisplay);
  if (Xlib().EventsQueued(watchedDisplay, QueuedAlready) > 0) {
    return;
  }
  pollfd waits[2] = {{ConnectionNumber(watchedDisplay), POLLIN, 0}, {wakeFd, POLLIN, 0}};
  // An interrupted or failed wait only ends early: the pump that follows
  // reads the connection, and meets a dead one inside its armed region.
  static_cast<void>(::poll(waits, 2, timeoutMs < 0 ? -1 : timeoutMs));
}

bool XDisplayLost() { return xDisplayLost.load(); }

bool DisplayLost() { return XDisplayLost(); }

namespace x_loss {

void Arm(std::jmp_buf* jump) { armedJump = jump; }
void Disarm() { armedJump = nullptr; }
void CheckConnection() {
  if (watchedDisplay) {
    Xlib().Pending(watchedDisplay);
  }
}

}  // namespace x_loss
}  // namespace platform
