// The display the windowing layer talks to, and the thread whose waits pump it.
#include <atomic>

#include "platform_seams.h"
#include "window/message_queue.h"

namespace platform::window {
namespace {

std::atomic<const DisplayBackend*> currentDisplay{nullptr};
std::atomic<std::thread::id> displayThread{};

}  // namespace

const DisplayBackend* CurrentDisplay() { return currentDisplay.load(); }

bool IsDisplayThread(std::thread::id thread) { return displayThread.load() == thread; }

void ResetDisplayLink() {
  currentDisplay.store(nullptr);
  displayThread.store(std::thread::id{});
}

}  // namespace platform::window

namespace platform {

void SetDisplay(const DisplayBackend* display) {
  window::displayThread.store(std::this_thread::get_id());
  window::currentDisplay.store(display);
}

}  // namespace platform
