// The latency probe's lines: one a flash, and the summary with the spread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "probe/flash_judge.h"
#include "probe/flash_stages.h"

namespace launcher {

struct FlashRecord {
  int number = 0;  // from 1
  Shade shade = Shade::Light;
  FlashOutcome outcome;
  // The viewer's read-to-screen time measured before the probe, when it was.
  std::optional<std::int64_t> drawNs;
};

struct GlassFigures {
  int flashes = 0;
  int seen = 0;
  // Nearest-rank percentiles of the seen flashes' glass-to-glass times
  // (flash to screen), 0 when none was seen.
  double p50Ms = 0;
  double p99Ms = 0;
  double maxMs = 0;
  // The median of each stage over the seen flashes, with the moments every
  // one of them had: a stage whose end one flash lacks is merged for all.
  std::array<double, FLASH_STAGE_COUNT> stageP50Ms{};
  StageBounds bounds;
};

// The moments of a flash seen.
FlashMoments MomentsOf(const FlashOutcome& outcome);

GlassFigures SummariseFlashes(const std::vector<FlashRecord>& flashes);

// Any thread: the figures of the last probe this process ran, for the
// figures line (flashes 0 before any), and their update at a probe's end.
GlassFigures LastGlassFigures();
void NoteGlassFigures(const GlassFigures& figures);

// "latency-probe: flash 3 (to white) seen after 52.3 ms: camera 18.1,
// transport 31.7, wait 1.4, draw 1.1 ms", or "latency-probe: flash 3 (to
// black) missed: not seen within 2 s".
std::string FlashLine(const FlashRecord& flash);
// "latency-probe: 20 flashes, 20 seen, glass-to-glass p50=52.3 p99=61.0
// max=63.2 ms; stages p50: camera 18.1, transport 31.7, wait 1.4, draw 1.1
// ms"; with none seen, "latency-probe: 5 flashes, 0 seen".
std::string ProbeSummary(const GlassFigures& figures);

}  // namespace launcher
