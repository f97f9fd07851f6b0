// The flashes the SDL window shows for the latency probe: asked for by any
// thread, read by the display's thread as it presents, and the moment each
// was shown handed back to whoever waits for it.
#include "display/sdl_flash.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform::display {
namespace {

// The request in one word, so the display's look at it costs a load: the
// number above the two low bits that hold the flash.
constexpr int FLASH_NUMBER_SHIFT = 2;
constexpr std::uint64_t FLASH_KIND_MASK = 0x3;

std::atomic<std::uint64_t> requested{0};
std::mutex shownMutex;
std::condition_variable shownChanged;
std::uint64_t shownNumber = 0;
std::int64_t shownMomentNs = 0;

}  // namespace

std::uint64_t RequestFlash(DisplayFlash flash) {
  std::uint64_t now = requested.load();
  std::uint64_t next = 0;
  do {
    next = (((now >> FLASH_NUMBER_SHIFT) + 1) << FLASH_NUMBER_SHIFT) |
           static_cast<std::uint64_t>(flash);
  } while (!requested.compare_exchange_weak(now, next));
  return next >> FLASH_NUMBER_SHIFT;
}

FlashRequest RequestedFlash() {
  const std::uint64_t word = requested.load();
  return FlashRequest{static_cast<DisplayFlash>(word & FLASH_KIND_MASK),
                      word >> FLASH_NUMBER_SHIFT};
}

void NoteFlashShown(std::uint64_t number, std::int64_t momentNs) {
  {
    std::lock_guard lock(shownMutex);
    shownNumber = number;
    shownMomentNs = momentNs;
  }
  shownChanged.notify_all();
}

void ResetFlashes() {
  // Numbers go on growing, so a wait for a request made before the reset
  // never takes a later one's moment.
  std::uint64_t now = requested.load();
  while (!requested.compare_exchange_weak(now, now & ~FLASH_KIND_MASK)) {
  }
}

}  // namespace platform::display

namespace platform {

std::optional<std::int64_t> WaitForDisplayFlash(std::uint64_t number, int timeoutMs) {
  std::unique_lock lock(display::shownMutex);
  if (!display::shownChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [&] { return display::shownNumber >= number; })) {
    return std::nullopt;
  }
  // A later request shown in its place has no moment of this one.
  if (display::shownNumber != number) {
    return std::nullopt;
  }
  return display::shownMomentNs;
}

}  // namespace platform
