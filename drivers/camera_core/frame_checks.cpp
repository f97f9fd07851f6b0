// The content checks' state: one small lock taken once a delivered frame,
// around counters and the previous frame's signature. The signature is taken
// before the lock; the picture figures, which read the whole region, only a
// few times a second or when asked for, and outside the lock too.
#include "frame_checks.h"

#include <monotonic_clock.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace camera_core {
namespace {

constexpr double NS_PER_MS = 1e6;
constexpr std::int64_t PICTURE_PERIOD_NS = std::int64_t{PICTURE_MEASURE_PERIOD_MS} * 1'000'000;

struct Mode {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t format = 0;
  bool operator==(const Mode&) const = default;
};

struct Checks {
  FrameHealth health;
  // The capture running now.
  bool startPending = false;  // its first frame has not come yet
  std::int64_t startNs = 0;
  std::uint64_t framesSinceStart = 0;
  // A new mode whose first frame has not come yet.
  bool switchPending = false;
  Mode switchMode;
  std::int64_t switchNs = 0;
  // The previous checked frame, and when its picture first showed.
  bool havePrevious = false;
  std::uint64_t previousHash = 0;
  std::int64_t pictureSinceNs = 0;
  // The picture figures.
  MeasuredPicture picture;
  std::int64_t measuredNs = 0;
  bool measureWanted = false;
};

std::mutex checksMutex;
std::condition_variable pictureMeasured;
Checks checks;
FrameCheckSettings settings;  // under checksMutex

double Milliseconds(std::int64_t fromNs, std::int64_t toNs) {
  return static_cast<double>(std::max<std::int64_t>(0, toNs - fromNs)) / NS_PER_MS;
}

// Under the lock: the start and the switch this frame completes.
void NoteFirstFrames(const Mode& mode, std::int64_t nowNs) {
  Checks& state = checks;
  if (state.startPending) {
    state.startPending = false;
    state.health.firstFrameMs = Milliseconds(state.startNs, nowNs);
    state.health.firstFrameMaxMs =
        std::max(state.health.firstFrameMaxMs, state.health.firstFrameMs);
    ++state.health.firstFrames;
  }
  if (state.switchPending && mode == state.switchMode) {
    state.switchPending = false;
    // A mode set while capture was stopped is the camera's from the start
    // that follows: the time before it was the user's.
    const std::int64_t fromNs = std::max(state.switchNs, state.startNs);
    state.health.switchMs = Milliseconds(fromNs, nowNs);
    state.health.switchMaxMs = std::max(state.health.switchMaxMs, state.health.switchMs);
    ++state.health.switches;
  }
}

// Under the lock: repeated, frozen and dark, for a frame past its warm-up.
void NoteHealth(const frame_checks::FrameSignature& signature, std::int64_t timeNs) {
  Checks& state = checks;
  ++state.health.checked;
  if (signature.lumaMean < frame_checks::DARK_LUMA_BELOW) {
    ++state.health.dark;
  }
  if (state.havePrevious && signature.hash == state.previousHash) {
    ++state.health.repeated;
    state.health.frozenMaxMs =
        std::max(state.health.frozenMaxMs, Milliseconds(state.pictureSinceNs, timeNs));
  } else {
    state.pictureSinceNs = timeNs;
  }
  state.havePrevious = true;
  state.previousHash = signature.hash;
}

}  // namespace

void NoteCaptureStart(std::int64_t startNs) {
  std::lock_guard lock(checksMutex);
  Checks& state = checks;
  ++state.health.starts;
  state.startPending = true;
  state.startNs = startNs;
  state.framesSinceStart = 0;
  // A pause is not the camera's: the picture before it is not compared with
  // the one after.
  state.havePrevious = false;
  state.health.runFrames = 0;
}

void NoteModeApplied(std::uint32_t width, std::uint32_t height, std::uint32_t format) {
  const std::int64_t nowNs = platform::MonotonicNowNs();
  std::lock_guard lock(checksMutex);
  checks.switchPending = true;
  checks.switchMode = Mode{width, height, format};
  checks.switchNs = nowNs;
  checks.havePrevious = false;
}

bool CheckDeliveredFrame(const frame_checks::FrameView& frame, std::int64_t sourceTimeNs) {
  const std::int64_t nowNs = platform::MonotonicNowNs();
  const std::int64_t timeNs = sourceTimeNs >= 0 ? sourceTimeNs : nowNs;
  // Taken before the lock, so a reader of the figures never waits for it.
  const frame_checks::FrameSignature signature = frame_checks::SignFrame(frame);
  frame_checks::PictureRect region;
  bool measure = false;
  {
    std::lock_guard lock(checksMutex);
    Checks& state = checks;
    NoteFirstFrames(Mode{frame.width, frame.height, frame.format}, nowNs);
    FrameHealth& health = state.health;
    if (health.runFrames == 0) {
      health.runFirstNs = timeNs;
    }
    ++health.runFrames;
    health.runLastNs = timeNs;
    if (state.framesSinceStart++ < settings.warmUpFrames) {
      return false;
    }
    NoteHealth(signature, timeNs);
    measure = state.measureWanted || state.picture.serial == 0 ||
              nowNs - state.measuredNs >= PICTURE_PERIOD_NS;
    if (measure) {
      state.measuredNs = nowNs;
      region = settings.region;
    }
  }
  if (measure) {
    const frame_checks::PictureFigures figures = frame_checks::MeasurePicture(frame, region);
    {
      std::lock_guard lock(checksMutex);
      checks.picture.figures = figures;
      ++checks.picture.serial;
      checks.measureWanted = false;
    }
    pictureMeasured.notify_all();
  }
  return true;
}

void ResetFrameChecks() {
  std::lock_guard lock(checksMutex);
  checks = Checks{};
}

}  // namespace camera_core

void SetFrameCheckSettings(const FrameCheckSettings& settings) {
  std::lock_guard lock(camera_core::checksMutex);
  camera_core::settings = settings;
}

FrameHealth ReadFrameHealth() {
  std::lock_guard lock(camera_core::checksMutex);
  return camera_core::checks.health;
}

MeasuredPicture ReadPictureFigures() {
  std::lock_guard lock(camera_core::checksMutex);
  return camera_core::checks.picture;
}

bool MeasureNextPicture(int timeoutMs, MeasuredPicture* picture) {
  std::unique_lock lock(camera_core::checksMutex);
  const std::uint64_t before = camera_core::checks.picture.serial;
  camera_core::checks.measureWanted = true;
  if (!camera_core::pictureMeasured.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return camera_core::checks.picture.serial != before;
      })) {
    return false;
  }
  *picture = camera_core::checks.picture;
  return true;
}
