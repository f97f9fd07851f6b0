// The latency probe's lines and the spread of its latencies.
#include "probe/probe_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace launcher {
namespace {

constexpr double REPORT_NS_PER_MS = 1e6;
constexpr double REPORT_MEDIAN = 0.50;
constexpr double REPORT_P99 = 0.99;

// The smallest value with at least share of them at or below it.
double NearestRank(const std::vector<double>& sorted, double share) {
  const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

const char* ShadeName(Shade shade) { return shade == Shade::Light ? "white" : "black"; }

}  // namespace

GlassFigures SummariseFlashes(const std::vector<FlashRecord>& flashes) {
  GlassFigures figures;
  figures.flashes = static_cast<int>(flashes.size());
  std::vector<double> latencies;
  for (const FlashRecord& flash : flashes) {
    if (!flash.outcome.seen) {
      continue;
    }
    latencies.push_back(static_cast<double>(flash.outcome.latencyNs) / REPORT_NS_PER_MS);
    figures.kind = std::max(figures.kind, flash.outcome.kind);
  }
  figures.seen = static_cast<int>(latencies.size());
  if (latencies.empty()) {
    return figures;
  }
  std::sort(latencies.begin(), latencies.end());
  figures.p50Ms = NearestRank(latencies, REPORT_MEDIAN);
  figures.p99Ms = NearestRank(latencies, REPORT_P99);
  figures.maxMs = latencies.back();
  return figures;
}

std::string FlashLine(const FlashRecord& flash) {
  char text[160];
  if (flash.outcome.seen) {
    std::snprintf(text, sizeof text, "latency-probe: flash %d (to %s) seen after %.1f ms (%s)",
                  flash.number, ShadeName(flash.shade),
                  static_cast<double>(flash.outcome.latencyNs) / REPORT_NS_PER_MS,
                  FrameTimeName(flash.outcome.kind));
  } else {
    std::snprintf(text, sizeof text, "latency-probe: flash %d (to %s) missed: not seen within 2 s",
                  flash.number, ShadeName(flash.shade));
  }
  return text;
}

std::string ProbeSummary(const GlassFigures& figures) {
  char text[200];
  if (figures.seen == 0) {
    std::snprintf(text, sizeof text, "latency-probe: %d flashes, 0 seen", figures.flashes);
  } else {
    std::snprintf(text, sizeof text,
                  "latency-probe: %d flashes, %d seen, glass-to-glass p50=%.1f p99=%.1f max=%.1f "
                  "ms (%s)",
                  figures.flashes, figures.seen, figures.p50Ms, figures.p99Ms, figures.maxMs,
                  FrameTimeName(figures.kind));
  }
  return text;
}

}  // namespace launcher
