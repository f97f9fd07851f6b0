// The run's figures, as the figures line lists them, written out as the
// /state JSON and the Prometheus text format. Keys flow through from the
// list: one the figures gain later needs no code here to appear in /state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace launcher {

using FigurePairs = std::vector<std::pair<std::string, std::string>>;

// A histogram for the metrics: each bucket's upper bound in milliseconds
// and how many samples fell in it (not cumulative), with the samples' count
// and sum.
struct MetricHistogram {
  const char* name;  // "csi_app_latency_seconds"
  const char* help;
  std::vector<double> upperBoundsMs;
  std::vector<std::uint64_t> counts;
  std::uint64_t count = 0;
  double sumMs = 0;
};

// The frame interval and capture-to-screen latency histograms as the
// camera core counts them now, in the one bucket set every viewer shares:
// what /metrics serves and a push sends.
std::vector<MetricHistogram> FrameTimeHistograms();

// One of the tool's buttons on the screen, for the page's own buttons.
struct ScreenButton {
  std::string label;
  int x = 0;  // its rectangle, in screen pixels
  int y = 0;
  int width = 0;
  int height = 0;
};

// What /state and /metrics tell beside the figures.
struct ServerFacts {
  std::string source;  // what answers as the camera, as --camera names it
  bool capturing = false;
  bool captureWanted = false;  // the tool's capture worker runs: started, not stopped
  double uptimeSeconds = 0;
  int screenWidth = 0;
  int screenHeight = 0;
  bool control = false;  // POST /key and /click answer
  // They need the token; reading (every GET route) never does.
  bool controlNeedsToken = false;
  unsigned clients = 0;               // connections open now, this one included
  int watchers = 0;                   // clients of the MJPEG stream now
  std::int64_t clockUs = 0;           // the stream's clock now, for a client to set its own by
  std::vector<ScreenButton> buttons;  // the tool's buttons on the screen now
};

// {"figures":{...},"capturing":true,"source":"sim",...}: numbers as JSON
// numbers, what the run could not measure null, anything else as strings.
std::string FormatStateJson(const FigurePairs& figures, const ServerFacts& facts);

// A label value with backslash, quote and newline escaped, as the format asks.
std::string MetricLabelValue(const std::string& text);

// The figures' series and the histograms alone, labelled with the source:
// what a push to a gateway carries of them.
std::string FormatFiguresMetrics(const FigurePairs& figures, const std::string& source,
                                 const std::vector<MetricHistogram>& histograms);

// The Prometheus text format (version 0.0.4), every series labelled with
// the source. Counters and gauges are named by a table; any other figure
// with a number is a counter csi_app_KEY_total (a whole count) or a gauge
// in base units (KEY_ms as csi_app_KEY_seconds, KEY_pct as
// csi_app_KEY_ratio), so figures the line gains appear at once.
// Histograms in seconds.
std::string FormatMetrics(const FigurePairs& figures, const ServerFacts& facts,
                          const std::vector<MetricHistogram>& histograms = {});

}  // namespace launcher
