// The one way the launcher's input reaches the tool: a key stroke or a
// click, posted as one batch and waited for until the UI thread has handled
// it. The script, the web side and the latency probe all pass through it.
// Bounded callers (the web side's connections) have at most one input
// waiting each and INPUT_DOOR_MOST_WAITING in all, and are refused at once
// past that; an input not taken in time is withdrawn, so an input reported
// as not taken is never acted on later.
#pragma once

#include <functional>

namespace launcher {

inline constexpr int INPUT_DOOR_MOST_WAITING = 4;

struct DoorInput {
  enum class Kind { Key, Click };
  Kind kind = Kind::Key;
  int first = 0;   // the virtual-key code, or the click's x
  int second = 0;  // the click's y
};

struct DoorWait {
  int timeoutMs = 10000;
  // Asked between slices of the wait: true ends it (the program is ending,
  // or the server stopping).
  std::function<bool()> ended;
  // What an end of the wait does to an input still queued: left for the
  // program's last turns (the script's way: the next command says that the
  // program ended), or withdrawn.
  bool withdrawAtEnd = false;
  // A bounded caller (one input waiting at a time), or null for an
  // unbounded one.
  const void* caller = nullptr;
};

enum class DoorOutcome {
  Handled,     // the UI thread has handled it
  Ended,       // the program's loop is over or `ended` said so (the input may have ended it)
  NoWindow,    // no main window to take it: nothing was posted
  WindowGone,  // the main window closed before the input was handled
  Busy,        // this caller, or too many, have an input waiting: nothing was posted
  Withdrawn,   // not taken within the time or before the end: taken back, never acted on
  Unfinished,  // taken by the UI thread but not handled within the time
};

// Any thread but the UI thread's.
DoorOutcome PassInput(const DoorInput& input, const DoorWait& wait);

enum class UiWait { Handled, Ended, WindowGone, TimedOut };
// Until the UI thread has taken everything posted so far (a close request,
// or nothing: its loop runs), its window has gone, the program ends or the
// time passes; posts nothing but the wait's own markers.
UiWait AwaitUi(const DoorWait& wait);

// Inputs waiting in the door now, for tests and figures.
int InputsWaiting();

}  // namespace launcher
