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
  // An unnumbered source that counts its own losses (an RTP stream, by its
  // timestamps): `lost` frames went missing since the last read, and time
  // gaps say nothing more.
  bool countsLosses = false;
  std::uint32_t lost = 0;
  // Not live: the source makes a frame only when a read asks for one (an
  // unpaced sim, a raw file, a file), so whoever watches the reads may hold
  // them back rather than miss a frame.
  bool pulled = false;
  // Its times are a file's, not moments of capture: they make no latency.
  bool fileTimes = false;
};

}  // namespace camera_core
