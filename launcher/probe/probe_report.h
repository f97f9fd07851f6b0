// The latency probe's lines: one a flash, and the summary with the spread.
#pragma once

#include <string>
#include <vector>

#include "outputs/glass_figures.h"
#include "probe/flash_judge.h"

namespace launcher {

struct FlashRecord {
  int number = 0;  // from 1
  Shade shade = Shade::Light;
  FlashOutcome outcome;
};

GlassFigures SummariseFlashes(const std::vector<FlashRecord>& flashes);

// "latency-probe: flash 3 (to white) seen after 38.2 ms (capture time)", or
// "latency-probe: flash 3 (to black) missed: not seen within 2 s".
std::string FlashLine(const FlashRecord& flash);
// "latency-probe: 20 flashes, 20 seen, glass-to-glass p50=38.2 p99=52.0
// max=52.9 ms (capture time)"; with none seen, "latency-probe: 5 flashes, 0 seen".
std::string ProbeSummary(const GlassFigures& figures);

}  // namespace launcher
