// The figures line as /state JSON and as Prometheus metrics.
#include "web/figures_text.h"

#include <camera_core/frame_accounting.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>

#include <nlohmann/json.hpp>

#include "outputs/figure_json.h"

namespace launcher {
namespace {

// Writes a run's figures, which come as pairs of text, as a JSON state document or as Prometheus
// metrics. For the metrics, a table first gives the keys it knows their names, types and units; a
// second pass derives names for the other numeric figures, and the frame size and the histograms
// follow. FormatMetrics then adds the server's own gauges, while FormatFiguresMetrics does without
// them. A figure whose text is not a number yields no series.
enum class MetricType { Counter, Gauge };

// One row for each figure that becomes a series: the figures line's key,
// the series' name and what it counts; a figure in milliseconds becomes a
// series in seconds, as Prometheus names its units.
struct MetricRow {
  // Compared whole with the figure's key; a row whose key is not in the list prints nothing.
  const char* key;
  MetricType type;
  const char* name;
  const char* help;
  // Multiplied into the value when the series is written: 250 ms with 0.001 is written as 0.25.
  double scale = 1;  // from the figure's unit to the series' (milliseconds to seconds)
};
constexpr double SECONDS_PER_MS = 0.001;

// The rows' order is the order of the series in the output. A row also overrides the derived name
// and unit: clip_low_pct stays a percentage under its name here, where AppendOtherFigures would
// divide it by 100 and call it csi_app_clip_low_ratio.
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
    {"repeated", MetricType::Counter, "csi_app_repeated_total",
     "Frames whose picture equals the one before."},
    {"frozen_max_ms", MetricType::Gauge, "csi_app_frozen_max_seconds",
     "The longest time the picture did not change.", SECONDS_PER_MS},
    {"dark", MetricType::Counter, "csi_app_dark_total", "Frames of mean luma under 16 of 255."},
    {"first_frame_ms", MetricType::Gauge, "csi_app_first_frame_seconds",
     "From the latest start of capture to its first frame.", SECONDS_PER_MS},
    {"switch_ms", MetricType::Gauge, "csi_app_switch_seconds",
     "From the latest size or format applied to its first frame.", SECONDS_PER_MS},
    {"luma_mean", MetricType::Gauge, "csi_app_picture_luma_mean",
     "Mean luma (0-255) of the latest frame measured, over the check region."},
    {"clip_low_pct", MetricType::Gauge, "csi_app_picture_clip_low_percent",
     "Share of luma samples at 0-4 in the latest frame measured."},
    {"clip_high_pct", MetricType::Gauge, "csi_app_picture_clip_high_percent",
     "Share of luma samples at 251-255 in the latest frame measured."},
    {"focus", MetricType::Gauge, "csi_app_picture_focus",
     "Mean gradient energy of luma in the latest frame measured; higher is sharper."},
    {"red_pct", MetricType::Gauge, "csi_app_picture_red_percent",
     "Share of pixels in which red leads green and blue clearly."},
    {"green_pct", MetricType::Gauge, "csi_app_picture_green_percent",
     "Share of pixels in which green leads red and blue clearly."},
    {"blue_pct", MetricType::Gauge, "csi_app_picture_blue_percent",
     "Share of pixels in which blue leads red and green clearly."},
};

// Takes a text only if the whole of it is a number: "12.5" gives 12.5, while "-", "12 fps" and an
// empty text give nothing. from_chars ignores the locale, so the decimal point is a dot on every
// system.
std::optional<double> AsNumber(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [last, error] = std::from_chars(text.data(), end, value);
  // Comparing last with end is what refuses trailing characters; from_chars alone would read
  // "1280x1024" as 1280 and report success.
  if (error != std::errc() || last != end || text.empty()) {
    return std::nullopt;
  }
  return value;
}

// "1280x1024" as its two sides.
std::optional<std::pair<double, double>> AsSize(const std::string& text) {
  // Splits at the first x and needs a full number on both sides, so "640x480x2" fails on its
  // second half, "480x2".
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

}  // namespace

std::string MetricLabelValue(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // The backslash needs escaping as much as the quote does: a source ending in a backslash would
    // otherwise escape the label's closing quote.
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      // Written as the two characters backslash and n, because a real newline would end the
      // sample's line in the middle of the label.
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

std::string LabelValue(const std::string& text) { return MetricLabelValue(text); }

std::string Number(double value) {
  char text[64];
  // Plain %g keeps six digits and would turn 1234567 into 1.23457e+06.
  std::snprintf(text, sizeof text, "%.15g", value);  // exact for counts up to 10^15
  return text;
}

// Writes a whole metric of one sample: its HELP line, its TYPE line and the value. The labels come
// with their braces. The text format allows one TYPE line for a name, so call this once per name
// in a document.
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

// Keeps AppendOtherFigures from writing a table figure a second time under a derived name, such as
// wait_ms as csi_app_wait_seconds.
bool NamedByTable(const std::string& key) {
  for (const MetricRow& row : METRIC_ROWS) {
    if (key == row.key) {
      return true;
    }
  }
  return false;
}

// Every other figure with a number, named for its key, so a figure the
// line gains later becomes a series without a row here: a count (a whole
// number without a unit: rtp_lost, repeated, dark) a counter
// csi_app_KEY_total; a measure a gauge in Prometheus' base units, KEY_ms as
// csi_app_KEY_seconds and KEY_pct as csi_app_KEY_ratio. One whose name a
// histogram has (latency_ms) is left to the histogram.
void AppendOtherFigures(std::string& out, const FigurePairs& figures, const std::string& labels,
                        const std::vector<MetricHistogram>& histograms) {
  for (const auto& [key, text] : figures) {
    const auto number = AsNumber(text);
    if (!number || NamedByTable(key)) {
      continue;
    }
    const bool milliseconds = key.ends_with("_ms");
    const bool percent = key.ends_with("_pct");
    // The form of the text decides: "12" is a count, "12.5" and "-3" are gauges. A gauge that may
    // print as bare digits therefore needs a unit suffix or a row in the table.
    const bool count =
        !milliseconds && !percent && text.find_first_not_of("0123456789") == std::string::npos;
    // Cuts the unit off the key, three characters for _ms and four for _pct. A key idle_ms with
    // "250" ends as csi_app_idle_seconds 0.25, and idle_pct with "40" as csi_app_idle_ratio 0.4.
    const std::string base = key.substr(0, key.size() - (milliseconds ? 3 : percent ? 4 : 0));
    const std::string name = "csi_app_" + base +
                             (count          ? "_total"
                              : milliseconds ? "_seconds"
                              : percent      ? "_ratio"
                                             : "");
    // Compared after the renaming, since latency_ms matches its histogram only as
    // csi_app_latency_seconds. Writing both would declare one name with two types. When no
    // histograms are passed, the figure does become a gauge.
    const bool taken = std::any_of(histograms.begin(), histograms.end(),
                                   [&name](const MetricHistogram& h) { return name == h.name; });
    if (taken) {
      continue;
    }
    const std::string help = "The figure " + key + " of the figures line" +
                             (milliseconds ? ", in seconds."
                              : percent    ? ", as a ratio."
                                           : ".");
    AppendSeries(out, name.c_str(), count ? MetricType::Counter : MetricType::Gauge, help.c_str(),
                 labels,
                 milliseconds ? *number / 1000.0
                 : percent    ? *number / 100.0
                              : *number);
  }
}

// Buckets cumulative, as the format has them, bounds in seconds, ending in
// +Inf with the whole count.
void AppendHistogram(std::string& out, const MetricHistogram& histogram,
                     const std::string& source) {
  const std::string name = histogram.name;
  // Without braces, unlike the labels given to AppendSeries, because the bucket lines add le
  // inside the same pair.
  const std::string labels = "source=\"" + LabelValue(source) + "\"";
  out += "# HELP " + name + " " + histogram.help + "\n# TYPE " + name + " histogram\n";
  std::uint64_t below = 0;
  // The shorter length guards both lookups in the loop. A count beyond the last bound gets no line
  // of its own and can show only through the whole count under +Inf.
  const std::size_t buckets = std::min(histogram.upperBoundsMs.size(), histogram.counts.size());
  for (std::size_t i = 0; i < buckets; ++i) {
    // A running sum turns separate counts into cumulative ones: 2, 3 and 1 are written as 2, 5 and
    // 6.
    below += histogram.counts[i];
    out += name + "_bucket{" + labels + ",le=\"" + Number(histogram.upperBoundsMs[i] / 1000.0) +
           "\"} " + std::to_string(below) + "\n";
  }
  // Uses the same number as _count below, as the format requires the two to agree, and not the
  // running sum.
  out += name + "_bucket{" + labels + ",le=\"+Inf\"} " + std::to_string(histogram.count) + "\n";
  out += name + "_sum{" + labels + "} " + Number(histogram.sumMs / 1000.0) + "\n";
  out += name + "_count{" + labels + "} " + std::to_string(histogram.count) + "\n";
}

}  // namespace

std::string FormatStateJson(const FigurePairs& figures, const ServerFacts& facts) {
  // Ordered as the line is, so a reader sees the figures as --stats prints them.
  nlohmann::ordered_json values = FiguresJson(figures);
  nlohmann::ordered_json state;
  // Kept under a key of their own, so a figure named like one of the server's facts cannot
  // overwrite it.
  state["figures"] = std::move(values);
  state["capturing"] = facts.capturing;
  state["capture_wanted"] = facts.captureWanted;
  state["source"] = facts.source;
  state["uptime_seconds"] = facts.uptimeSeconds;
  state["screen"] = {{"width", facts.screenWidth}, {"height", facts.screenHeight}};
  state["control"] = facts.control;
  state["control_needs_token"] = facts.controlNeedsToken;
  state["clients"] = facts.clients;
  state["stream_watchers"] = facts.watchers;
  state["clock_us"] = facts.clockUs;
  // Set to an array before the loop, so that a screen without buttons gives [] and not a missing
  // key.
  state["buttons"] = nlohmann::ordered_json::array();
  for (const ScreenButton& button : facts.buttons) {
    // The JSON library reads a list of pairs that each start with a string as an object, so each
    // button becomes one object.
    state["buttons"].push_back({{"label", button.label},
                                {"x", button.x},
                                {"y", button.y},
                                {"width", button.width},
                                {"height", button.height}});
  }
  // Replaced, not thrown on: a source named with bytes that are not UTF-8.
  return state.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string FormatFiguresMetrics(const FigurePairs& figures, const std::string& source,
                                 const std::vector<MetricHistogram>& histograms) {
  const std::string labels = "{source=\"" + LabelValue(source) + "\"}";
  std::string out;
  // The table drives the outer loop, so each row is written at most once and in table order,
  // however the figures are sorted.
  for (const MetricRow& row : METRIC_ROWS) {
    for (const auto& [key, text] : figures) {
      if (key != row.key) {
        continue;
      }
      // A figure not measured leaves its series out; a 0 would look like a measurement.
      if (const auto number = AsNumber(text)) {
        AppendSeries(out, row.name, row.type, row.help, labels, *number * row.scale);
      }
      // The first figure with the key settles the row, even when its text is not a number.
      break;
    }
  }
  AppendOtherFigures(out, figures, labels, histograms);
  for (const auto& [key, text] : figures) {
    if (key != "size") {
      continue;
    }
    // A size such as "1280x1024" is no single number, so the passes above leave it out and it
    // becomes two gauges here.
    if (const auto size = AsSize(text)) {
      AppendSeries(out, "csi_app_frame_width_pixels", MetricType::Gauge,
                   "Width of the camera's frames.", labels, size->first);
      AppendSeries(out, "csi_app_frame_height_pixels", MetricType::Gauge,
                   "Height of the camera's frames.", labels, size->second);
    }
  }
  for (const MetricHistogram& histogram : histograms) {
    AppendHistogram(out, histogram, source);
  }
  return out;
}

std::string FormatMetrics(const FigurePairs& figures, const ServerFacts& facts,
                          const std::vector<MetricHistogram>& histograms) {
  // The same label block as FormatFiguresMetrics builds, so the server's series and the run's can
  // be matched by source.
  const std::string labels = "{source=\"" + LabelValue(facts.source) + "\"}";
  std::string out = FormatFiguresMetrics(figures, facts.source, histograms);
  AppendSeries(out, "csi_app_capturing", MetricType::Gauge,
               "1 while pictures arrive (one came in the last second), else 0.", labels,
               facts.capturing ? 1 : 0);
  AppendSeries(out, "csi_app_capture_wanted", MetricType::Gauge,
               "1 while capture is started and not stopped, whether or not pictures arrive.",
               labels, facts.captureWanted ? 1 : 0);
  AppendSeries(out, "csi_app_http_clients", MetricType::Gauge,
               "Connections to the web server open now.", labels, facts.clients);
  AppendSeries(out, "csi_app_http_uptime_seconds", MetricType::Gauge,
               "Seconds since the web server started.", labels, facts.uptimeSeconds);
  return out;
}

namespace {

// Takes the histogram by value so that its vectors can be moved on instead of copied again. The
// name and help are kept as bare pointers and must outlive the result, as string literals do.
MetricHistogram Histogram(const char* name, const char* help, FrameHistogram source) {
  return MetricHistogram{
      name,         help,        std::move(source.upperBoundsMs), std::move(source.counts),
      source.count, source.sumMs};
}

}  // namespace

std::vector<MetricHistogram> FrameTimeHistograms() {
  std::vector<MetricHistogram> histograms;
  histograms.push_back(Histogram("csi_app_frame_interval_seconds",
                                 "Time between the capture of consecutive delivered frames.",
                                 ReadIntervalMetricBuckets()));
  // This name must stay what latency_ms turns into in AppendOtherFigures; with another one, a
  // gauge for the latest figure would appear beside the histogram.
  histograms.push_back(Histogram("csi_app_latency_seconds",
                                 "Time from a frame's capture to its picture on the screen.",
                                 ReadLatencyMetricBuckets()));
  return histograms;
}

}  // namespace launcher
