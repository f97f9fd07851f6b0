// When the pictures came. Capture shows a picture at least once a second
// (a camera read waits at most that long), so a longer gap is a pause of
// capture and is not counted as time it ran.
#include "gdi/picture_run.h"

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform_seams.h"

namespace platform::gdi {
namespace {

using Clock = std::chrono::steady_clock;

constexpr Clock::duration PICTURE_RUN_LONGEST_GAP = std::chrono::seconds(2);

struct PictureRun {
  // Written only by NotePictureTime (serialised by the screen's lock).
  Clock::time_point last{};
  bool any = false;
  // Read by any thread. A reader may see one more interval than seconds, or
  // the other way round, for the length of one store: an error of one frame.
  std::atomic<std::uint64_t> intervals{0};
  std::atomic<std::int64_t> nanoseconds{0};
};

PictureRun pictureRun;

}  // namespace

void NotePictureTime() {
  const Clock::time_point now = Clock::now();
  if (pictureRun.any) {
    const Clock::duration gap = now - pictureRun.last;
    if (gap <= PICTURE_RUN_LONGEST_GAP) {
      pictureRun.nanoseconds.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(gap).count(),
                                       std::memory_order_relaxed);
      pictureRun.intervals.fetch_add(1, std::memory_order_relaxed);
    }
  }
  pictureRun.last = now;
  pictureRun.any = true;
}

void ResetPictureRun() {
  pictureRun.any = false;
  pictureRun.intervals.store(0, std::memory_order_relaxed);
  pictureRun.nanoseconds.store(0, std::memory_order_relaxed);
}

}  // namespace platform::gdi

namespace platform {

PresentedFrameRun GetPresentedFrameRun() {
  PresentedFrameRun run;
  run.intervals = gdi::pictureRun.intervals.load(std::memory_order_relaxed);
  run.seconds = static_cast<double>(gdi::pictureRun.nanoseconds.load(std::memory_order_relaxed)) / 1e9;
  return run;
}

}  // namespace platform
