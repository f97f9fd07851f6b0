// The probe's watch of a window that does not change.
#include "probe/still_watch.h"

#include <cmath>

namespace launcher {

// Judges each frame before the clock, so one that reaches the contrast as the time runs out gives
// Moved, not Still; both are final.
StillWatch::State StillWatch::Feed(const LumaSample& sample, std::int64_t nowNs) {
  if (state_ != State::Watching || sample.timeNs < fromNs_) {
    return Tick(nowNs);
  }
  ++frames_;
  if (std::abs(sample.luma - level_) > std::abs(farthest_ - level_)) {
    farthest_ = sample.luma;
  }
  if (std::abs(sample.luma - level_) >= contrast_) {
    state_ = State::Moved;
  }
  return Tick(nowNs);
}

StillWatch::State StillWatch::Tick(std::int64_t nowNs) {
  // Still needs no frame, so Frames() may be 0.
  if (state_ == State::Watching && nowNs - fromNs_ >= forNs_) {
    state_ = State::Still;
  }
  return state_;
}

}  // namespace launcher
