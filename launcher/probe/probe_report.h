// The latency probe's lines: one a flash, and the summary with the spread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "outputs/glass_figures.h"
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

// The moments of a flash seen.
FlashMoments MomentsOf(const FlashOutcome& outcome);

GlassFigures SummariseFlashes(const std::vector<FlashRecord>& flashes);

// "latency-probe: flash 3 (to white) seen after 52.3 ms: camera 18.1,
// transport 31.7, wait 1.4, draw 1.1 ms", or "latency-probe: flash 3 (to
// black) missed: not seen within 2 s".
std::string FlashLine(const FlashRecord& flash);
// "latency-probe: 20 flashes, 20 seen, glass-to-glass p50=52.3 p99=61.0
// max=63.2 ms; stages p50: camera 18.1, transport 31.7, wait 1.4, draw 1.1
// ms"; with none seen, "latency-probe: 5 flashes, 0 seen".
std::string ProbeSummary(const GlassFigures& figures);

}  // namespace launcher
