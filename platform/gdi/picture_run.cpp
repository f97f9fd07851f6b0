// When the pictures came, and the hook told of each one. Capture shows a picture at least once a
// second (a camera read waits at most that long), so a longer gap is a pause of capture and is not
// counted as time it ran.
//
// The clock is the fine monotonic one: some twenty nanoseconds a picture,
// against microseconds to draw it. The coarse clock ticks every few
// milliseconds, and a short unpaced run then added up to no time at all.
#include "gdi/picture_run.h"

#include <monotonic_clock.h>

#include <atomic>
#include <cstdint>

#include "platform_seams.h"

namespace platform::gdi {
namespace {

constexpr std::int64_t PICTURE_RUN_LONGEST_GAP_NS = 2'000'000'000;

struct PictureRun {
  // Written only by NotePictureTime (serialised by the screen's lock).
  std::int64_t last = 0;
  bool any = false;
  // Read by any thread. A reader may see one more interval than seconds, or
  // the other way round, for the length of one store: an error of one frame.
  std::atomic<std::uint64_t> intervals{0};
  std::atomic<std::int64_t> nanoseconds{0};
};

PictureRun pictureRun;
// A plain function, never an object that could go away: a picture takes it
// with one load, and one that took it just before it was replaced may still
// finish a call of the old one.
std::atomic<PictureHook> pictureHook{nullptr};

}  // namespace

void NotePictureTime() {
  const std::int64_t now = platform::MonotonicNowNs();
  if (pictureRun.any) {
    const std::int64_t gap = now - pictureRun.last;
    if (gap <= PICTURE_RUN_LONGEST_GAP_NS) {
      pictureRun.nanoseconds.fetch_add(gap, std::memory_order_relaxed);
      pictureRun.intervals.fetch_add(1, std::memory_order_relaxed);
    }
  }
  pictureRun.last = now;
  pictureRun.any = true;
  if (const PictureHook hook = pictureHook.load(std::memory_order_acquire)) {
    hook(now);
  }
}

void ResetPictureRun() {
  pictureRun.any = false;
  pictureRun.intervals.store(0, std::memory_order_relaxed);
  pictureRun.nanoseconds.store(0, std::memory_order_relaxed);
}

}  // namespace platform::gdi

namespace platform {

void SetPictureHook(PictureHook hook) { gdi::pictureHook.store(hook, std::memory_order_release); }

PresentedFrameRun GetPresentedFrameRun() {
  PresentedFrameRun run;
  run.intervals = gdi::pictureRun.intervals.load(std::memory_order_relaxed);
  run.seconds =
      static_cast<double>(gdi::pictureRun.nanoseconds.load(std::memory_order_relaxed)) / 1e9;
  return run;
}

}  // namespace platform
