// The latency probe's figures, beside the run's other figures: the spread of
// the last probe's glass-to-glass latencies (flash to screen) and the median
// of each stage of them.
#pragma once

#include <array>

namespace launcher {

// Which time of a frame a latency runs to, best first: the source's capture
// time, its arrival in the driver, or, when the source knows neither, the
// moment the probe saw the frame read.
enum class FrameTimeKind { Capture, Arrival, Read };

// "capture time", "arrival time" or "read time".
const char* FrameTimeName(FrameTimeKind kind);

// The stages of a flash from the window to the viewer's screen: camera
// (flash to capture), transport (capture to arrival in the driver), wait
// (arrival to the viewer's read), draw (read to the picture on the screen).
inline constexpr int FLASH_STAGE_COUNT = 4;

// Which ends of the stages the source gave for every flash: a stage whose
// end is not known is merged into the next one.
struct StageBounds {
  bool capture = true;
  bool arrival = true;
  bool draw = true;  // the drawing time was measured
};

struct GlassFigures {
  int flashes = 0;
  int seen = 0;
  // Nearest-rank percentiles of the seen flashes' glass-to-glass times
  // (flash to screen), 0 when none was seen.
  double p50Ms = 0;
  double p99Ms = 0;
  double maxMs = 0;
  // The median of each stage over the seen flashes (ms), with the ends every
  // one of them had: a stage whose end one flash lacks is merged for all.
  std::array<double, FLASH_STAGE_COUNT> stageP50Ms{};
  StageBounds bounds;
};

// Any thread: the figures of the last probe this process ran, for the
// figures line (flashes 0 before any), and their update at a probe's end.
GlassFigures LastGlassFigures();
void NoteGlassFigures(const GlassFigures& figures);

}  // namespace launcher
