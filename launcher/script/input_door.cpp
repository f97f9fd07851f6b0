// Input posted as one batch, waited for in slices until the UI thread has
// handled it, and withdrawn when it was not taken in time.
#include "script/input_door.h"

#include <platform_seams.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

namespace launcher {
namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut into slices so that the program's end is noticed promptly:
// a UI thread that has left its loop takes no more input.
constexpr int DOOR_SLICE_MS = 50;

// The bounded callers with an input waiting.
std::mutex waitingMutex;
std::vector<const void*> waiting;

// A bounded caller's place in the door while its input waits.
class WaitingPlace {
 public:
  explicit WaitingPlace(const void* caller) : caller_(caller) {
    if (!caller_) {
      taken_ = true;
      return;
    }
    std::lock_guard lock(waitingMutex);
    const bool already = std::find(waiting.begin(), waiting.end(), caller_) != waiting.end();
    if (already || static_cast<int>(waiting.size()) >= INPUT_DOOR_MOST_WAITING) {
      return;
    }
    waiting.push_back(caller_);
    taken_ = true;
  }
  ~WaitingPlace() {
    if (!caller_ || !taken_) {
      return;
    }
    std::lock_guard lock(waitingMutex);
    waiting.erase(std::find(waiting.begin(), waiting.end(), caller_));
  }
  WaitingPlace(const WaitingPlace&) = delete;
  WaitingPlace& operator=(const WaitingPlace&) = delete;

  bool Taken() const { return taken_; }

 private:
  const void* caller_;
  bool taken_ = false;
};

// A press and its release, or a click's down and up, stay together when two
// callers send at once.
std::mutex postMutex;

std::uint64_t Post(const DoorInput& input) {
  std::lock_guard lock(postMutex);
  return input.kind == DoorInput::Kind::Key
             ? platform::PostKeyStroke(static_cast<UINT>(input.first))
             : platform::PostClick(input.first, input.second);
}

// The wait in slices, telling an end that `ended` said from the end of the
// program's loop.
enum class Waited { Handled, LoopOver, Ended, WindowGone, TimedOut };

Waited AwaitHandled(const DoorWait& wait) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait.timeoutMs);
  for (;;) {
    if (!platform::GetMainWindow()) {
      return wait.ended && wait.ended() ? Waited::LoopOver : Waited::WindowGone;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (platform::WaitUntilInputHandled(
            static_cast<int>(std::clamp<long long>(left, 1, DOOR_SLICE_MS)))) {
      return Waited::Handled;
    }
    // Input that ends the program (Q, Quit) may be taken with its release
    // or the wait's marker still queued behind the quit, never to be
    // dispatched: the program has taken all the input it ever will.
    if (platform::MainWindowQuitting()) {
      return Waited::LoopOver;
    }
    if (wait.ended && wait.ended()) {
      return Waited::Ended;
    }
    if (Clock::now() >= deadline) {
      return Waited::TimedOut;
    }
  }
}

// The input was not handled in time: back out of the queue if the UI thread
// has not begun on it.
DoorOutcome TakeBack(std::uint64_t batch) {
  return platform::WithdrawInput(batch) ? DoorOutcome::Withdrawn : DoorOutcome::Unfinished;
}

}  // namespace

DoorOutcome PassInput(const DoorInput& input, const DoorWait& wait) {
  const WaitingPlace place(wait.caller);
  if (!place.Taken()) {
    return DoorOutcome::Busy;
  }
  const std::uint64_t batch = Post(input);
  if (batch == 0) {
    return DoorOutcome::NoWindow;
  }
  switch (AwaitHandled(wait)) {
    case Waited::Handled:
      return DoorOutcome::Handled;
    case Waited::LoopOver:
      return DoorOutcome::Ended;
    case Waited::WindowGone:
      return DoorOutcome::WindowGone;
    case Waited::Ended:
      return wait.withdrawAtEnd ? TakeBack(batch) : DoorOutcome::Ended;
    case Waited::TimedOut:
      break;
  }
  return TakeBack(batch);
}

UiWait AwaitUi(const DoorWait& wait) {
  switch (AwaitHandled(wait)) {
    case Waited::Handled:
      return UiWait::Handled;
    case Waited::LoopOver:
    case Waited::Ended:
      return UiWait::Ended;
    case Waited::WindowGone:
      return UiWait::WindowGone;
    case Waited::TimedOut:
      break;
  }
  return UiWait::TimedOut;
}

int InputsWaiting() {
  std::lock_guard lock(waitingMutex);
  return static_cast<int>(waiting.size());
}

}  // namespace launcher
