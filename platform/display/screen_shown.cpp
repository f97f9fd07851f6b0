// The moments the SDL window showed the screen: a small ring of presents,
// and the wait of whoever asks when a version first reached the glass.
#include "display/screen_shown.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform_seams.h"

namespace platform::display {
namespace {

struct ShownPresent {
  std::uint64_t version = 0;
  std::int64_t momentNs = 0;
};

// Some seconds of presents at a display's refresh: the probe asks about a
// frame within a frame or two of its read.
constexpr std::size_t SHOWN_PRESENTS_KEPT = 256;

std::mutex shownMutex;
std::condition_variable shownChanged;
std::array<ShownPresent, SHOWN_PRESENTS_KEPT> shown{};
std::size_t shownCount = 0;  // presents noted so far, the ring's newest is shownCount - 1

// Under shownMutex: the first kept present of version or later; false when
// none came yet. A version older than the ring's oldest present takes its
// moment only if that present is the ring's very first.
bool FirstShownAtLeast(std::uint64_t version, std::int64_t* momentNs) {
  if (shownCount == 0 || shown[(shownCount - 1) % SHOWN_PRESENTS_KEPT].version < version) {
    return false;
  }
  const std::size_t kept = std::min(shownCount, SHOWN_PRESENTS_KEPT);
  std::size_t first = shownCount - 1;
  for (std::size_t back = 1; back < kept; ++back) {
    const std::size_t index = shownCount - 1 - back;
    if (shown[index % SHOWN_PRESENTS_KEPT].version < version) {
      break;
    }
    first = index;
  }
  *momentNs = shown[first % SHOWN_PRESENTS_KEPT].momentNs;
  return true;
}

}  // namespace

void NoteScreenShown(std::uint64_t version, std::int64_t momentNs) {
  {
    std::lock_guard lock(shownMutex);
    shown[shownCount % SHOWN_PRESENTS_KEPT] = ShownPresent{version, momentNs};
    ++shownCount;
  }
  shownChanged.notify_all();
}

}  // namespace platform::display

namespace platform {

std::optional<std::int64_t> WaitForScreenShown(std::uint64_t version, int timeoutMs) {
  std::unique_lock lock(display::shownMutex);
  std::int64_t momentNs = 0;
  if (!display::shownChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return display::FirstShownAtLeast(version, &momentNs);
      })) {
    return std::nullopt;
  }
  return momentNs;
}

}  // namespace platform
