// The latency probe's figures, beside the run's other figures: the spread of
// the last probe's glass-to-glass latencies and which time of a frame they
// run to.
#pragma once

namespace launcher {

// Which time of a frame a latency runs to, best first: the source's capture
// time, its arrival in the driver, or, when the source knows neither, the
// moment the probe saw the frame read.
enum class FrameTimeKind { Capture, Arrival, Read };

// "capture time", "arrival time" or "read time".
const char* FrameTimeName(FrameTimeKind kind);

struct GlassFigures {
  int flashes = 0;
  int seen = 0;
  // Nearest-rank percentiles of the seen flashes' latencies, 0 when none was seen.
  double p50Ms = 0;
  double p99Ms = 0;
  double maxMs = 0;
  // The weakest time any seen flash was timed to: a capture time is only
  // claimed when every one had it.
  FrameTimeKind kind = FrameTimeKind::Capture;
};

// Any thread: the figures of the last probe this process ran, for the
// figures line (flashes 0 before any), and their update at a probe's end.
GlassFigures LastGlassFigures();
void NoteGlassFigures(const GlassFigures& figures);

}  // namespace launcher
