// The latency probe's lines: one a flash, and the summary with the spread.
#pragma once

#include <string>
#include <vector>

#include "probe/flash_judge.h"

namespace launcher {

struct FlashRecord {
  int number = 0;  // from 1
  Shade shade = Shade::Light;
  FlashOutcome outcome;
};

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

GlassFigures SummariseFlashes(const std::vector<FlashRecord>& flashes);

// Any thread: the figures of the last probe this process ran, for the
// figures line (flashes 0 before any), and their update at a probe's end.
GlassFigures LastGlassFigures();
void NoteGlassFigures(const GlassFigures& figures);

// "latency-probe: flash 3 (to white) seen after 38.2 ms (capture time)", or
// "latency-probe: flash 3 (to black) missed: not seen within 2 s".
std::string FlashLine(const FlashRecord& flash);
// "latency-probe: 20 flashes, 20 seen, glass-to-glass p50=38.2 p99=52.0
// max=52.9 ms (capture time)"; with none seen, "latency-probe: 5 flashes, 0 seen".
std::string ProbeSummary(const GlassFigures& figures);

}  // namespace launcher
