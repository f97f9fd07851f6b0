// The X server going away under the SDL window: noticed, never fatal; and
// the loop's wait on that server, which no other thread takes part in.
#pragma once

#include <SDL.h>

#include <csetjmp>

namespace platform {

// On the loop's thread, once the window exists: from now on a lost
// connection to its X server marks the display lost instead of ending the
// process inside Xlib (whose default calls exit() while other threads still
// draw, and then runs static destructors that wait on the dead connection).
// Nothing for a window that is not on X; the result says whether it is.
bool WatchXDisplayLoss(SDL_Window* window);

// Before SDL starts its video: Xlib's handlers replaced by the project's, so
// that a server dying during start-up is a lost display too, and so that SDL,
// which keeps the handler it found and puts it back when it quits, chains to
// them and leaves them in place through its teardown.
void InstallXErrorHandlers();

// From the window's own teardown on, errors about it are no loss.
void StopWatchingXWindow();

// The loop's thread, for each SDL event: whether it says that another
// program destroyed the window (DestroyNotify). The display is then lost:
// the program ends as it does when the server dies.
bool XWindowDestroyed(const SDL_Event& event);

// On the loop's thread, inside WhileXDisplayAlive: returns once the X server
// has handled every request sent so far (XSync), so what was drawn has
// reached it. Nothing for a window that is not on X.
void SyncXDisplay();

// On the loop's thread, inside WhileXDisplayAlive, for a window on X: waits
// at most timeoutMs (negative: no limit) until the server has sent
// something or wakeFd is readable. SDL's own wait is woken by a message
// that the waking thread sends over X, and a thread that meets a dead
// connection there can never be brought back (it would hold whatever lock
// it had); with this wait only the loop's thread talks to the server.
void WaitForXInput(int wakeFd, int timeoutMs);

// Any thread: the X connection is gone; nothing may touch SDL's video any more.
bool XDisplayLost();

namespace x_loss {
void Arm(std::jmp_buf* jump);
void Disarm();
void CheckConnection();
}  // namespace x_loss

// On the loop's thread: runs calls, which use SDL's video, unless the display
// is lost. When the X connection dies inside them, Xlib's handler jumps back
// here at once instead of returning into SDL with a dead connection (which
// crashes it), and the result is false. The calls must leave nothing with a
// destructor alive around an SDL call: they are cut short without unwinding.
template <typename Calls>
bool WhileXDisplayAlive(Calls&& calls) {
  if (XDisplayLost()) {
    return false;
  }
  std::jmp_buf jump;
  if (setjmp(jump) != 0) {
    x_loss::Disarm();
    return false;
  }
  x_loss::Arm(&jump);
  // Reading what the server sent is what notices a closed connection: SDL's
  // own wait only polls the socket, and would go on waiting on a dead one.
  x_loss::CheckConnection();
  calls();
  x_loss::Disarm();
  return true;
}

}  // namespace platform
