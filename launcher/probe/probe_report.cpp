// The latency probe's lines and the spread of its latencies.
#include "probe/probe_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace launcher {
namespace {

// Turns flash records into text lines and a summary of their latencies. SummariseFlashes goes over
// the records twice: first it merges the bounds of the flashes seen, then it splits each of those
// into stages under the merged bounds, so that one set of bounds holds for every stage median.
// FlashLine works from a flash's own bounds instead, so its stages may differ from those behind
// the summary.
constexpr double REPORT_MEDIAN = 0.50;
constexpr double REPORT_P99 = 0.99;

// The smallest value with at least share of them at or below it.
double NearestRank(const std::vector<double>& sorted, double share) {
  // For 20 values a share of 0.50 gives rank 10, index 9; 0.99 gives ceil(19.8) = 20, the largest.
  const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())));
  // Rank counts from 1, and the lower clamp keeps the subtraction from wrapping. The caller must
  // not pass an empty vector: it has no element to return.
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

const char* ShadeName(Shade shade) { return shade == Shade::Light ? "white" : "black"; }

}  // namespace

FlashMoments MomentsOf(const FlashOutcome& outcome) {
  return FlashMoments{outcome.shownNs, outcome.frame.captureNs, outcome.frame.arrivalNs,
                      outcome.frame.readNs};
}

GlassFigures SummariseFlashes(const std::vector<FlashRecord>& flashes) {
  GlassFigures figures;
  figures.flashes = static_cast<int>(flashes.size());
  for (const FlashRecord& flash : flashes) {
    if (flash.outcome.seen) {
      figures.bounds =
          CommonBounds(figures.bounds, BoundsOf(MomentsOf(flash.outcome), flash.drawNs));
    }
  }
  std::vector<double> totals;
  std::array<std::vector<double>, FLASH_STAGE_COUNT> stages;
  for (const FlashRecord& flash : flashes) {
    // A missed flash counts in figures.flashes but adds nothing to the spread.
    if (!flash.outcome.seen) {
      continue;
    }
    const StageTimes times = StagesOf(MomentsOf(flash.outcome), figures.bounds, flash.drawNs);
    totals.push_back(times.totalMs);
    for (int stage = 0; stage < FLASH_STAGE_COUNT; ++stage) {
      stages[stage].push_back(times.ms[stage]);
    }
  }
  figures.seen = static_cast<int>(totals.size());
  // NearestRank and back() need at least one value; ProbeSummary checks seen before it prints the
  // figures left at their defaults here.
  if (totals.empty()) {
    return figures;
  }
  std::sort(totals.begin(), totals.end());
  figures.p50Ms = NearestRank(totals, REPORT_MEDIAN);
  figures.p99Ms = NearestRank(totals, REPORT_P99);
  figures.maxMs = totals.back();
  for (int stage = 0; stage < FLASH_STAGE_COUNT; ++stage) {
    // Each stage is sorted by itself, so the medians can come from different flashes and need not
    // add up to p50Ms.
    std::sort(stages[stage].begin(), stages[stage].end());
    figures.stageP50Ms[stage] = NearestRank(stages[stage], REPORT_MEDIAN);
  }
  return figures;
}

std::string FlashLine(const FlashRecord& flash) {
  char text[300];
  if (flash.outcome.seen) {
    const FlashMoments moments = MomentsOf(flash.outcome);
    const StageBounds bounds = BoundsOf(moments, flash.drawNs);
    const StageTimes times = StagesOf(moments, bounds, flash.drawNs);
    std::snprintf(text, sizeof text, "latency-probe: flash %d (to %s) seen after %.1f ms: %s",
                  flash.number, ShadeName(flash.shade), times.totalMs,
                  StagesText(times.ms, bounds).c_str());
  } else {
    std::snprintf(text, sizeof text, "latency-probe: flash %d (to %s) missed: not seen within 2 s",
                  flash.number, ShadeName(flash.shade));
  }
  return text;
}

std::string ProbeSummary(const GlassFigures& figures) {
  char text[300];
  if (figures.seen == 0) {
    std::snprintf(text, sizeof text, "latency-probe: %d flashes, 0 seen", figures.flashes);
  } else {
    std::snprintf(text, sizeof text,
                  "latency-probe: %d flashes, %d seen, glass-to-glass p50=%.1f p99=%.1f max=%.1f "
                  "ms; stages p50: %s",
                  figures.flashes, figures.seen, figures.p50Ms, figures.p99Ms, figures.maxMs,
                  StagesText(figures.stageP50Ms, figures.bounds).c_str());
  }
  return text;
}

}  // namespace launcher
