// Whether the camera's picture holds still while the window does not
// change: before its first flash the probe watches the dark window, and a
// picture that moves past the first flash's mark by itself (a camera that
// sees something moving, a region on a moving part) would be taken for
// flashes by chance.
#pragma once

#include <cstdint>

#include "probe/flash_watch.h"

namespace launcher {

class StillWatch {
 public:
  enum class State { Watching, Still, Moved };

  // The window shows the level from fromNs on; frames taken from then on
  // for forNs are watched, and one farther than contrast from the level has
  // moved by itself.
  StillWatch(double level, double contrast, std::int64_t fromNs, std::int64_t forNs)
      : level_(level), contrast_(contrast), fromNs_(fromNs), forNs_(forNs), farthest_(level) {}

  // Each frame in the order read; and Tick while none comes.
  State Feed(const LumaSample& sample, std::int64_t nowNs);
  State Tick(std::int64_t nowNs);

  // The luma farthest from the level among the frames watched.
  double Farthest() const { return farthest_; }
  int Frames() const { return frames_; }

 private:
  const double level_;
  const double contrast_;
  const std::int64_t fromNs_;
  const std::int64_t forNs_;
  double farthest_;
  int frames_ = 0;
  State state_ = State::Watching;
};

}  // namespace launcher
