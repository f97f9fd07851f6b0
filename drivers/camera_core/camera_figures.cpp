// The camera counters and the delivered-frame hook. The read path pays one
// relaxed store a read and one load for the hook while nobody watches; the
// reads are counted with the frame accounting, under its one short lock
// (frame_accounting.cpp), so a read costs a single atomic exchange however
// much is counted. Adding and removing observers take a lock of their own,
// which the read path never sees.
#include "camera_figures.h"

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

#include "camera_core.h"
#include "frame_accounting.h"
#include "frame_checks.h"

namespace camera_core {
namespace {

// width and height take 24 bits each (a frame of 2.5 MiB may be 1,310,720
// pixels wide), the format the low 16: one word, so the three always agree.
constexpr int FIGURES_WIDTH_SHIFT = 40;
constexpr int FIGURES_HEIGHT_SHIFT = 16;
constexpr std::uint64_t FIGURES_SIDE_MASK = 0xFFFFFF;
constexpr std::uint64_t FIGURES_FORMAT_MASK = 0xFFFF;

std::uint64_t PackSettings(std::uint32_t width, std::uint32_t height, std::uint32_t format) {
  return ((width & FIGURES_SIDE_MASK) << FIGURES_WIDTH_SHIFT) |
         ((height & FIGURES_SIDE_MASK) << FIGURES_HEIGHT_SHIFT) | (format & FIGURES_FORMAT_MASK);
}

// Its own cache line, so the figures' readers never share one with anything
// the frame path writes besides these.
struct alignas(64) Counters {
  std::atomic<std::uint64_t> settings{0};
};
Counters counters;

struct alignas(64) ObserverSlot {
  std::atomic<DeliveredFrameObserver*> observer{nullptr};
  std::atomic<int> inside{0};  // reads between their second look at observer and leaving it
};
std::array<ObserverSlot, DELIVERED_FRAME_OBSERVERS_MAX> observerSlots;
// Slots in use, so that a read with nobody watching looks at one word.
std::atomic<int> observersWatching{0};
// Serialises Add and Remove, so that a slot is never given twice.
std::mutex observerChanges;

void HandToObservers(const DeliveredFrame& frame) {
  for (ObserverSlot& slot : observerSlots) {
    if (!slot.observer.load(std::memory_order_relaxed)) {
      continue;
    }
    // Announce first, then look again: whoever removes the observer either
    // sees this read inside, or this read sees the observer gone (both
    // sequentially consistent), so a removed observer is never called.
    slot.inside.fetch_add(1);
    if (DeliveredFrameObserver* observer = slot.observer.load()) {
      observer->OnFrameDelivered(frame);
    }
    slot.inside.fetch_sub(1);
  }
}

}  // namespace

void NoteCameraSettings(std::uint32_t width, std::uint32_t height, std::uint32_t format) {
  counters.settings.store(PackSettings(width, height, format), std::memory_order_relaxed);
}

void NoteFrameRead(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                   const std::uint8_t* bytes, std::size_t written, const FrameStamp& stamp) {
  counters.settings.store(PackSettings(width, height, format), std::memory_order_relaxed);
  if (written == 0) {
    NoteFrameAccounting(stamp, written, true);
    return;
  }
  // The source's own time of the frame, for the frozen time and the run's rate.
  const std::int64_t sourceTimeNs =
      stamp.captureNs != FRAME_TIME_UNKNOWN ? stamp.captureNs : stamp.arrivalNs;
  const bool timed = CheckDeliveredFrame({bytes, width, height, format}, sourceTimeNs);
  NoteFrameAccounting(stamp, written, timed);
  if (observersWatching.load(std::memory_order_relaxed) != 0) {
    HandToObservers(DeliveredFrame{bytes, written, width, height, format, stamp});
  }
}

}  // namespace camera_core

CameraFigures ReadCameraFigures() {
  using camera_core::counters;
  CameraFigures figures;
  camera_core::ReadDeliveryCounts(&figures.delivered, &figures.empty);
  figures.reads = figures.delivered + figures.empty;
  const std::uint64_t settings = counters.settings.load(std::memory_order_relaxed);
  figures.width = static_cast<std::uint32_t>((settings >> camera_core::FIGURES_WIDTH_SHIFT) &
                                             camera_core::FIGURES_SIDE_MASK);
  figures.height = static_cast<std::uint32_t>((settings >> camera_core::FIGURES_HEIGHT_SHIFT) &
                                              camera_core::FIGURES_SIDE_MASK);
  figures.format = static_cast<std::uint32_t>(settings & camera_core::FIGURES_FORMAT_MASK);
  return figures;
}

void ResetCameraFigures() {
  using camera_core::counters;
  counters.settings.store(0, std::memory_order_relaxed);
  camera_core::ResetFrameAccounting();
  camera_core::ResetFrameChecks();
}

bool AddDeliveredFrameObserver(DeliveredFrameObserver* observer) {
  using camera_core::observerSlots;
  if (!observer) {
    return false;
  }
  std::lock_guard lock(camera_core::observerChanges);
  camera_core::ObserverSlot* free = nullptr;
  for (camera_core::ObserverSlot& slot : observerSlots) {
    DeliveredFrameObserver* held = slot.observer.load();
    if (held == observer) {
      return false;
    }
    if (!held && !free) {
      free = &slot;
    }
  }
  if (!free) {
    return false;
  }
  // Counted first: a read that sees the count may still find the slot empty,
  // which only costs it a look.
  camera_core::observersWatching.fetch_add(1);
  free->observer.store(observer);
  return true;
}

void RemoveDeliveredFrameObserver(DeliveredFrameObserver* observer) {
  if (!observer) {
    return;
  }
  std::lock_guard lock(camera_core::observerChanges);
  for (camera_core::ObserverSlot& slot : camera_core::observerSlots) {
    if (slot.observer.load() != observer) {
      continue;
    }
    slot.observer.store(nullptr);
    while (slot.inside.load() != 0) {
      std::this_thread::yield();
    }
    camera_core::observersWatching.fetch_sub(1);
    return;
  }
}
