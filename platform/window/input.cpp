// Input as a display delivers it: mouse buttons hit-tested to the window
// under the point (with capture from press to release), keys and close
// requests to the main window, and the wait until the UI thread took it all.
#include <algorithm>
#include <atomic>

#include "kernel/guarded_call.h"
#include "platform_seams.h"
#include "window/message_queue.h"
#include "window/window_state.h"

namespace platform::window {
namespace {

constexpr WPARAM INPUT_LEFT_BUTTON_HELD = 0x0001;
// Key message lParam: a repeat count of 1; a release also carries the
// previous-state and transition bits.
constexpr LPARAM INPUT_KEY_DOWN_BITS = 0x00000001;
constexpr LPARAM INPUT_KEY_UP_BITS = 0xC0000001;

HWND mouseCapture = nullptr;  // WindowingMutex(): the window that got the last press
std::atomic<LONG> mouseX{0};
std::atomic<LONG> mouseY{0};

bool Contains(const RECT& rect, int x, int y) {
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// Lock held. The deepest on-screen window under the point, children above
// their parent and later siblings above earlier ones.
HWND HitTestInside(const std::shared_ptr<Window>& window, HWND handle, int x, int y) {
  for (auto child = window->children.rbegin(); child != window->children.rend(); ++child) {
    auto found = Windows().Find(*child);
    if (found && found->onScreen && Contains(found->drawTarget->clip, x, y)) {
      return HitTestInside(found, *child, x, y);
    }
  }
  return handle;
}

HWND HitTest(int x, int y) {
  auto all = Windows().Snapshot();
  std::sort(all.begin(), all.end(),
            [](const auto& a, const auto& b) { return a.second->serial > b.second->serial; });
  for (const auto& [handle, window] : all) {
    if (!window->parent && window->onScreen && Contains(window->rect, x, y)) {
      return HitTestInside(window, static_cast<HWND>(handle), x, y);
    }
  }
  return nullptr;
}

LPARAM PackPoint(LONG x, LONG y) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(x) & 0xFFFF) |
                             ((static_cast<std::uint32_t>(y) & 0xFFFF) << 16));
}

// Lock not held. The press or release at the point, to the window under it
// (a release to the one that got the press, so pressing a button and
// letting go elsewhere is no click); false when no window is under it.
bool PostButton(int x, int y, bool down, std::uint64_t batch) {
  mouseX.store(x);
  mouseY.store(y);
  HWND target = nullptr;
  RECT rect{};
  {
    std::lock_guard lock(WindowingMutex());
    if (!down && mouseCapture && Windows().Find(mouseCapture)) {
      target = mouseCapture;
    } else {
      target = HitTest(x, y);
    }
    mouseCapture = down ? target : nullptr;
    if (auto window = Windows().Find(target)) {
      rect = window->rect;
    }
  }
  if (!target) {
    return false;  // nothing under the point
  }
  return PostBatchMessage(target, down ? WM_LBUTTONDOWN : WM_LBUTTONUP,
                          down ? INPUT_LEFT_BUTTON_HELD : 0, PackPoint(x - rect.left, y - rect.top),
                          batch);
}

// A batch's number holds how many messages it queued, so that withdrawing
// it needs no record of it.
constexpr int INPUT_BATCH_COUNT_BITS = 2;
std::atomic<std::uint64_t> batchSerial{0};

std::uint64_t NewBatch() { return (batchSerial.fetch_add(1) + 1) << INPUT_BATCH_COUNT_BITS; }

}  // namespace

void ForgetMouseCapture(HWND window) {
  if (mouseCapture == window) {
    mouseCapture = nullptr;
  }
}

void ResetInput() {
  std::lock_guard lock(WindowingMutex());
  mouseCapture = nullptr;
  mouseX.store(0);
  mouseY.store(0);
}

POINT LastMousePoint() { return POINT{mouseX.load(), mouseY.load()}; }

}  // namespace platform::window

namespace platform {

using namespace window;

bool PostMouseButton(int x, int y, bool down) {
  return kernel::GuardCall(false, [&]() -> bool {
    if (!GetMainWindow()) {
      return false;
    }
    PostButton(x, y, down, 0);
    return true;
  });
}

// Buttons never hold the keyboard focus: keys go to the top-level window.
bool PostKey(UINT virtualKey, bool down) {
  return kernel::GuardCall(false, [&]() -> bool {
    HWND main = GetMainWindow();
    if (!main) {
      return false;
    }
    return PostMessageW(main, down ? WM_KEYDOWN : WM_KEYUP, virtualKey,
                        down ? INPUT_KEY_DOWN_BITS : INPUT_KEY_UP_BITS);
  });
}

std::uint64_t PostKeyStroke(UINT virtualKey) {
  return kernel::GuardCall(std::uint64_t{0}, [&]() -> std::uint64_t {
    HWND main = GetMainWindow();
    if (!main) {
      return 0;
    }
    std::uint64_t batch = NewBatch();
    const std::uint64_t tag = batch;
    batch += PostBatchMessage(main, WM_KEYDOWN, virtualKey, INPUT_KEY_DOWN_BITS, tag) ? 1 : 0;
    batch += PostBatchMessage(main, WM_KEYUP, virtualKey, INPUT_KEY_UP_BITS, tag) ? 1 : 0;
    return batch;
  });
}

std::uint64_t PostClick(int x, int y) {
  return kernel::GuardCall(std::uint64_t{0}, [&]() -> std::uint64_t {
    if (!GetMainWindow()) {
      return 0;
    }
    std::uint64_t batch = NewBatch();
    const std::uint64_t tag = batch;
    batch += PostButton(x, y, true, tag) ? 1 : 0;
    batch += PostButton(x, y, false, tag) ? 1 : 0;
    return batch;
  });
}

bool WithdrawInput(std::uint64_t batch) {
  return kernel::GuardCall(false, [&]() -> bool {
    const std::uint64_t count = batch & ((1U << INPUT_BATCH_COUNT_BITS) - 1);
    if (count == 0) {
      return true;  // nothing was queued
    }
    auto window = Windows().Find(GetMainWindow());
    return window && window->queue->WithdrawBatch(batch - count, count);
  });
}

bool PostCloseRequest() {
  return kernel::GuardCall(false, [&]() -> bool {
    HWND main = GetMainWindow();
    return main && PostMessageW(main, WM_CLOSE, 0, 0);
  });
}

bool MainWindowQuitting() {
  return kernel::GuardCall(false, [&]() -> bool {
    auto window = Windows().Find(GetMainWindow());
    return !window || window->queue->QuitPosted();
  });
}

bool WaitUntilInputHandled(int timeoutMs) {
  return kernel::GuardCall(false, [&]() -> bool {
    auto window = Windows().Find(GetMainWindow());
    if (!window) {
      return false;
    }
    // The UI thread cannot take a marker while it waits for it.
    if (window->queue->Owner() == std::this_thread::get_id()) {
      return false;
    }
    return window->queue->WaitForMarker(window->queue->PostMarker(), timeoutMs);
  });
}

}  // namespace platform
