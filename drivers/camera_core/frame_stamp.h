// What a source knows of one frame it handed over: its number, when it was
// captured and when the driver received it, how many newer-frame
// replacements it hides, and whether the source flagged it. The frame
// accounting (losses by cause, intervals, latency) is built on these.
#pragma once

#include <cstdint>

namespace camera_core {

// A time a source does not know.
inline constexpr std::int64_t FRAME_TIME_UNKNOWN = -1;

struct FrameStamp {
  std::uint64_t sequence = 0;  // the source's own number of the frame
  bool numbered = false;       // sequence counts every frame the source made: a gap is a loss
  std::int64_t captureNs = FRAME_TIME_UNKNOWN;  // CLOCK_MONOTONIC: captured (or due, for the sim)
  std::int64_t arrivalNs = FRAME_TIME_UNKNOWN;  // CLOCK_MONOTONIC: received by the driver
  std::uint32_t skipped = 0;  // frames received and replaced by newer ones since the last read
  bool corrupt = false;       // flagged by the source; delivered all the same
  std::int64_t frameDurationNs = 0;  // nominal, 0 when unknown: time gaps of an unnumbered source
};

}  // namespace camera_core
