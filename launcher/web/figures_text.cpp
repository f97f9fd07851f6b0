// The figures line as /state JSON and as Prometheus metrics.
#include "web/figures_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>

#include <nlohmann/json.hpp>

namespace launcher {
namespace {

enum class MetricType { Counter, Gauge };

// One row for each figure that becomes a series: the figures line's key,
// the series' name and what it counts.
struct MetricRow {
  const char* key;
  MetricType type;
  const char* name;
  const char* help;
  double scale = 1;  // from the figure's unit to the series' (milliseconds to seconds)
};

constexpr MetricRow METRIC_ROWS[] = {
    {"reads", MetricType::Counter, "csi_app_reads_total", "Camera reads the tool made."},
    {"delivered", MetricType::Counter, "csi_app_delivered_total",
     "Camera reads that delivered a frame."},
    {"empty", MetricType::Counter, "csi_app_empty_total", "Camera reads that delivered nothing."},
    {"lost", MetricType::Counter, "csi_app_lost_total",
     "Frames the source numbered but never delivered."},
    {"skipped", MetricType::Counter, "csi_app_skipped_total",
     "Frames replaced by a newer one before the tool read them."},
    {"corrupt", MetricType::Counter, "csi_app_corrupt_total",
     "Frames the source flagged as corrupt."},
    {"pictures", MetricType::Counter, "csi_app_pictures_total",
     "Pictures the tool drew on the screen."},
    {"fps", MetricType::Gauge, "csi_app_fps", "Pictures drawn in the last second."},
    {"time", MetricType::Gauge, "csi_app_run_seconds", "Seconds since the viewer started."},
    {"rtp_lost", MetricType::Counter, "csi_app_rtp_lost_total",
     "RTP packets missing from the source's sequence."},
    {"wait_ms", MetricType::Gauge, "csi_app_capture_wait_seconds",
     "Time in the last second the capture worker was ready to run but not running.", 0.001},
    {"not_written", MetricType::Counter, "csi_app_not_written_total",
     "Frames of a live source the recorder could not take."},
};

std::optional<double> AsNumber(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [last, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || last != end || text.empty()) {
    return std::nullopt;
  }
  return value;
}

// "1280x1024" as its two sides.
std::optional<std::pair<double, double>> AsSize(const std::string& text) {
  const auto cross = text.find('x');
  if (cross == std::string::npos) {
    return std::nullopt;
  }
  const auto width = AsNumber(text.substr(0, cross));
  const auto height = AsNumber(text.substr(cross + 1));
  if (!width || !height) {
    return std::nullopt;
  }
  return std::make_pair(*width, *height);
}

// A label value with backslash, quote and newline escaped, as the format asks.
std::string LabelValue(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", value);  // exact for counts up to 10^15
  return text;
}

void AppendSeries(std::string& out, const char* name, MetricType type, const char* help,
                  const std::string& labels, double value) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += type == MetricType::Counter ? " counter\n" : " gauge\n";
  out += name;
  out += labels;
  out += ' ';
  out += Number(value);
  out += '\n';
}

// Buckets cumulative, as the format has them, bounds in seconds, ending in
// +Inf with the whole count.
void AppendHistogram(std::string& out, const MetricHistogram& histogram,
                     const std::string& source) {
  const std::string name = histogram.name;
  const std::string labels = "source=\"" + LabelValue(source) + "\"";
  out += "# HELP " + name + " " + histogram.help + "\n# TYPE " + name + " histogram\n";
  std::uint64_t below = 0;
  const std::size_t buckets = std::min(histogram.upperBoundsMs.size(), histogram.counts.size());
  for (std::size_t i = 0; i < buckets; ++i) {
    below += histogram.counts[i];
    out += name + "_bucket{" + labels + ",le=\"" + Number(histogram.upperBoundsMs[i] / 1000.0) +
           "\"} " + std::to_string(below) + "\n";
  }
  out += name + "_bucket{" + labels + ",le=\"+Inf\"} " + std::to_string(histogram.count) + "\n";
  out += name + "_sum{" + labels + "} " + Number(histogram.sumMs / 1000.0) + "\n";
  out += name + "_count{" + labels + "} " + std::to_string(histogram.count) + "\n";
}

}  // namespace

std::string FormatStateJson(const FigurePairs& figures, const ServerFacts& facts) {
  // Ordered as the line is, so a reader sees the figures as --stats prints them.
  nlohmann::ordered_json values = nlohmann::ordered_json::object();
  for (const auto& [key, text] : figures) {
    std::uint64_t count = 0;
    const char* end = text.data() + text.size();
    if (const auto [last, error] = std::from_chars(text.data(), end, count);
        error == std::errc() && last == end && !text.empty()) {
      values[key] = count;  // a count stays a whole number
    } else if (const auto number = AsNumber(text)) {
      values[key] = *number;
    } else {
      values[key] = text;
    }
  }
  nlohmann::ordered_json state;
  state["figures"] = std::move(values);
  state["capturing"] = facts.capturing;
  state["source"] = facts.source;
  state["uptime_seconds"] = facts.uptimeSeconds;
  state["screen"] = {{"width", facts.screenWidth}, {"height", facts.screenHeight}};
  state["control"] = facts.control;
  state["control_needs_token"] = facts.controlNeedsToken;
  state["clients"] = facts.clients;
  state["stream_watchers"] = facts.watchers;
  state["clock_us"] = facts.clockUs;
  state["buttons"] = nlohmann::ordered_json::array();
  for (const ScreenButton& button : facts.buttons) {
    state["buttons"].push_back({{"label", button.label},
                                {"x", button.x},
                                {"y", button.y},
                                {"width", button.width},
                                {"height", button.height}});
  }
  // Replaced, not thrown on: a source named with bytes that are not UTF-8.
  return state.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string FormatMetrics(const FigurePairs& figures, const ServerFacts& facts,
                          const std::vector<MetricHistogram>& histograms) {
  const std::string labels = "{source=\"" + LabelValue(facts.source) + "\"}";
  std::string out;
  for (const MetricRow& row : METRIC_ROWS) {
    for (const auto& [key, text] : figures) {
      if (key != row.key) {
        continue;
      }
      if (const auto number = AsNumber(text)) {
        AppendSeries(out, row.name, row.type, row.help, labels, *number * row.scale);
      }
      break;
    }
  }
  for (const auto& [key, text] : figures) {
    if (key != "size") {
      continue;
    }
    if (const auto size = AsSize(text)) {
      AppendSeries(out, "csi_app_frame_width_pixels", MetricType::Gauge,
                   "Width of the camera's frames.", labels, size->first);
      AppendSeries(out, "csi_app_frame_height_pixels", MetricType::Gauge,
                   "Height of the camera's frames.", labels, size->second);
    }
  }
  for (const MetricHistogram& histogram : histograms) {
    AppendHistogram(out, histogram, facts.source);
  }
  AppendSeries(out, "csi_app_capturing", MetricType::Gauge,
               "1 while pictures arrive (one came in the last second), else 0.", labels,
               facts.capturing ? 1 : 0);
  AppendSeries(out, "csi_app_http_clients", MetricType::Gauge,
               "Connections to the web server open now.", labels, facts.clients);
  AppendSeries(out, "csi_app_http_uptime_seconds", MetricType::Gauge,
               "Seconds since the web server started.", labels, facts.uptimeSeconds);
  return out;
}

}  // namespace launcher
