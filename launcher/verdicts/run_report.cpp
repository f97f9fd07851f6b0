// The run report: the page laid out on the SVG writer: the verdict's
// header (report_verdict.cpp), then the source and
// the total line's figures, the losses by cause, the intervals and the
// latency over the run as min-max bars per point, and the interval
// histogram on a logarithmic axis.
#include "verdicts/run_report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <report_failure.h>
#include "base/line_output.h"
#include "base/whole_file.h"
#include "outputs/frame_log.h"
#include "outputs/shown_source.h"
#include "verdicts/report_verdict.h"
#include "verdicts/svg_writer.h"

namespace launcher {
namespace {

std::string Figure(const FiguresList& figures, std::string_view key) {
  for (const auto& [name, value] : figures) {
    if (name == key) {
      return value;
    }
  }
  return "-";
}

double FigureNumber(const FiguresList& figures, std::string_view key) {
  const std::string value = Figure(figures, key);
  char* end = nullptr;
  const double number = std::strtod(value.c_str(), &end);
  return end && *end == '\0' && end != value.c_str() ? number : 0;
}

// The width a line of text takes at a font size, at most: DejaVu Sans's
// widest digits and letters are about 0.65 of the size (an estimate on the
// safe side, since the reader's renderer does the real layout).
double TextWidth(std::string_view words, int size) {
  return static_cast<double>(words.size()) * size * 0.65;
}

// x for a text centred on centre, moved so that all of it stays between
// left and right.
double FitCentred(double centre, std::string_view words, int size, double left, double right) {
  const double half = TextWidth(words, size) / 2;
  return std::clamp(centre, left + half, std::max(left + half, right - half));
}

// A step of 1, 2 or 5 times a power of ten, so an axis shows about `marks`.
double NiceStep(double range, int marks) {
  const double raw = range / std::max(1, marks);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (raw <= factor * power) {
      return factor * power;
    }
  }
  return 10 * power;
}

// As many decimals as the axis's step needs, so that marks never read alike.
std::string AxisNumber(double value, double step) {
  const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 6);
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // Past six digits the left margin has no room: the short form keeps the
  // marks apart up to a thousand marks a decade.
  if (std::strlen(text) > 6) {
    std::snprintf(text, sizeof text, "%.3g", value);
  }
  return text;
}

// A frame of a plot with its title, value axis (0..top) and time axis
// (0..seconds); returns the plot's top.
void PlotFrame(SvgWriter& svg, double top, const std::string& title, double valueTop,
               const char* unit, double seconds) {
  svg.Text(REPORT_MARGIN, top - 8, title, 14, "start", "#222222", true);
  svg.Rect(REPORT_MARGIN, top, REPORT_PLOT_WIDTH, REPORT_PLOT_HEIGHT, "#fafafa", "#999999");
  const double step = NiceStep(valueTop, 4);
  for (double mark = 0; mark <= valueTop + step / 1000; mark += step) {
    const double y = top + REPORT_PLOT_HEIGHT - mark / valueTop * REPORT_PLOT_HEIGHT;
    svg.Line(REPORT_MARGIN, y, REPORT_MARGIN + REPORT_PLOT_WIDTH, y, "#e4e4e4");
    svg.Text(REPORT_MARGIN - 6, y + 4, AxisNumber(mark, step) + " " + unit, 10, "end", "#555555");
  }
  const double timeStep = NiceStep(seconds, 8);
  for (double mark = 0; mark <= seconds + timeStep / 1000; mark += timeStep) {
    const double x = REPORT_MARGIN + mark / seconds * REPORT_PLOT_WIDTH;
    svg.Text(x, top + REPORT_PLOT_HEIGHT + 14, AxisNumber(mark, timeStep) + " s", 10, "middle",
             "#555555");
  }
}

// What became of frames that went missing, one colour a cause, as the
// frames-by-outcome bars have them.
struct MissingCause {
  const char* name;
  const char* colour;
};
constexpr MissingCause MISSING_CAUSES[FRAME_MISSING_CAUSES] = {
    {"lost", "#c0392b"}, {"skipped", "#e67e22"}, {"corrupt", "#8e44ad"}, {"empty", "#7f8c8d"}};

// A mark on the time axis where frames went missing, a band above it a
// cause, and the legend; nothing when none did.
void MarkMissing(SvgWriter& svg, double top, const RunReportData& data, double seconds) {
  bool any = false;
  for (const FrameSeriesPoint& point : data.series) {
    const double start = static_cast<double>(point.startNs - data.startNs) / 1e9;
    const double x = REPORT_MARGIN + std::clamp(start / seconds, 0.0, 1.0) * REPORT_PLOT_WIDTH;
    const double width =
        std::clamp(static_cast<double>(point.spanNs) / 1e9 / seconds * REPORT_PLOT_WIDTH, 2.0,
                   std::max(2.0, REPORT_MARGIN + REPORT_PLOT_WIDTH - x));
    for (std::size_t cause = 0; cause < FRAME_MISSING_CAUSES; ++cause) {
      const std::uint32_t frames = point.missing[cause];
      if (frames == 0) {
        continue;
      }
      any = true;
      // A faint band up the plot to its bars, and a solid one at its foot,
      // one row a cause.
      svg.Rect(x, top, width, REPORT_PLOT_HEIGHT - 1, MISSING_CAUSES[cause].colour, nullptr, 0.15);
      const double band = top + REPORT_PLOT_HEIGHT - 7.0 * static_cast<double>(cause + 1);
      svg.Mark(x, band, width, 6, MISSING_CAUSES[cause].colour,
               std::string("missing-") + MISSING_CAUSES[cause].name,
               std::to_string(frames) + " " + MISSING_CAUSES[cause].name + " at " +
                   AxisNumber(start, 0.001) + " s");
    }
  }
  if (!any) {
    return;
  }
  double x = REPORT_MARGIN + REPORT_PLOT_WIDTH;
  for (std::size_t cause = FRAME_MISSING_CAUSES; cause-- > 0;) {
    const std::string label = MISSING_CAUSES[cause].name;
    svg.Text(x, top - 8, label, 11, "end", MISSING_CAUSES[cause].colour, true);
    x -= 8.0 * static_cast<double>(label.size()) + 12;
    svg.Rect(x, top - 17, 9, 9, MISSING_CAUSES[cause].colour);
    x -= 14;
  }
}

// Min-max bars of one timing over the run, or a line saying why there are none.
void PlotCourse(SvgWriter& svg, double top, const std::string& title, const RunReportData& data,
                double seconds, bool latency) {
  double most = 0;
  std::size_t points = 0;
  for (const FrameSeriesPoint& point : data.series) {
    if ((latency ? point.latencies : point.intervals) > 0) {
      most = std::max(most, latency ? point.latencyMaxMs : point.intervalMaxMs);
      ++points;
    }
  }
  const double valueTop = most > 0 ? most * 1.1 : 1;
  PlotFrame(svg, top, title, valueTop, "ms", seconds);
  MarkMissing(svg, top, data, seconds);
  if (points == 0) {
    svg.Text(REPORT_MARGIN + REPORT_PLOT_WIDTH / 2.0, top + REPORT_PLOT_HEIGHT / 2.0,
             "no capture times: the source gives none to measure from", 12, "middle", "#888888");
    return;
  }
  // Apart from every cause's colour of the marks.
  const char* colour = latency ? "#00897b" : "#2c6fbb";
  for (const FrameSeriesPoint& point : data.series) {
    if ((latency ? point.latencies : point.intervals) == 0) {
      continue;
    }
    const double start = static_cast<double>(point.startNs - data.startNs) / 1e9;
    const double span = static_cast<double>(point.spanNs) / 1e9;
    const double x = REPORT_MARGIN + std::clamp(start / seconds, 0.0, 1.0) * REPORT_PLOT_WIDTH;
    // A point may reach past the run's end (its span is coarser than a
    // short run): the bar stops at the plot's edge.
    const double width = std::clamp(span / seconds * REPORT_PLOT_WIDTH, 1.0,
                                    std::max(1.0, REPORT_MARGIN + REPORT_PLOT_WIDTH - x));
    const double least = latency ? point.latencyMinMs : point.intervalMinMs;
    const double greatest = latency ? point.latencyMaxMs : point.intervalMaxMs;
    const double yLow = top + REPORT_PLOT_HEIGHT - least / valueTop * REPORT_PLOT_HEIGHT;
    const double yHigh = top + REPORT_PLOT_HEIGHT - greatest / valueTop * REPORT_PLOT_HEIGHT;
    svg.Rect(x, yHigh, width, std::max(1.5, yLow - yHigh), colour);
  }
  // The lines a reader holds the bars to: the nominal frame interval, or the
  // latency's median and 99th percentile.
  const auto reference = [&](double ms, const std::string& label, const char* stroke) {
    if (ms <= 0 || ms > valueTop) {
      return;
    }
    const double y = top + REPORT_PLOT_HEIGHT - ms / valueTop * REPORT_PLOT_HEIGHT;
    svg.DashedLine(REPORT_MARGIN, y, REPORT_MARGIN + REPORT_PLOT_WIDTH, y, stroke);
    svg.Text(REPORT_MARGIN + REPORT_PLOT_WIDTH - 4, y - 3, label, 11, "end", stroke, true);
  };
  if (latency) {
    const double p50 = FigureNumber(data.total, "latency_p50_ms");
    const double p99 = FigureNumber(data.total, "latency_p99_ms");
    reference(p50, "p50 " + Figure(data.total, "latency_p50_ms") + " ms", "#1b5e20");
    reference(p99, "p99 " + Figure(data.total, "latency_p99_ms") + " ms", "#4a148c");
  } else if (data.nominalIntervalMs > 0) {
    reference(data.nominalIntervalMs,
              "nominal " + SvgWriter::Number(data.nominalIntervalMs) + " ms", "#1b5e20");
  } else {
    reference(FigureNumber(data.total, "interval_p50_ms"),
              "median " + Figure(data.total, "interval_p50_ms") + " ms", "#1b5e20");
  }
}

void PlotHistogram(SvgWriter& svg, double top, const RunReportData& data) {
  svg.Text(REPORT_MARGIN, top - 8, "Frame intervals: how many of each length", 14, "start",
           "#222222", true);
  svg.Rect(REPORT_MARGIN, top, REPORT_PLOT_WIDTH, REPORT_PLOT_HEIGHT, "#fafafa", "#999999");
  const FrameHistogram& histogram = data.intervals;
  std::uint64_t tallest = 0;
  std::size_t first = histogram.counts.size();
  for (std::size_t index = 0; index < histogram.counts.size(); ++index) {
    tallest = std::max(tallest, histogram.counts[index]);
    if (histogram.counts[index] > 0 && first == histogram.counts.size()) {
      first = index;
    }
  }
  if (tallest == 0) {
    svg.Text(REPORT_MARGIN + REPORT_PLOT_WIDTH / 2.0, top + REPORT_PLOT_HEIGHT / 2.0,
             "no intervals measured", 12, "middle", "#888888");
    return;
  }
  // A logarithmic axis from the first used bucket's lower bound to the last's upper.
  const double low =
      first == 0 ? histogram.upperBoundsMs[0] / 2 : histogram.upperBoundsMs[first - 1];
  const double high = histogram.upperBoundsMs.back();
  const double span = std::log(high / low);
  auto xOf = [&](double ms) {
    return REPORT_MARGIN + std::log(std::max(ms, low) / low) / span * REPORT_PLOT_WIDTH;
  };
  for (std::size_t index = first; index < histogram.counts.size(); ++index) {
    if (histogram.counts[index] == 0) {
      continue;
    }
    const double lower = index == 0 ? low : histogram.upperBoundsMs[index - 1];
    const double x = xOf(lower);
    const double width = std::max(3.0, xOf(histogram.upperBoundsMs[index]) - x - 0.5);
    // An outlier's bar is at least a few pixels tall, so one frame shows.
    const double height =
        std::max(4.0, static_cast<double>(histogram.counts[index]) / static_cast<double>(tallest) *
                          (REPORT_PLOT_HEIGHT - 16));
    const bool outlier = histogram.counts[index] * 20 < tallest;
    svg.Rect(x, top + REPORT_PLOT_HEIGHT - height, width, height, outlier ? "#c0392b" : "#2c6fbb");
    const std::string count = std::to_string(histogram.counts[index]);
    svg.Text(FitCentred(x + width / 2, count, 10, 0, REPORT_WIDTH),
             top + REPORT_PLOT_HEIGHT - height - 4, count, 10, "middle", "#222222");
  }
  // Each used bucket's edges, where there is room between their labels.
  double lastLabel = -1e9;
  const auto edge = [&](double ms, bool force) {
    const double x = xOf(ms);
    if (!force && x - lastLabel < 46) {
      return;
    }
    svg.Line(x, top + REPORT_PLOT_HEIGHT, x, top + REPORT_PLOT_HEIGHT + 4, "#555555");
    svg.Text(x, top + REPORT_PLOT_HEIGHT + 15, AxisNumber(ms, ms / 10), 10, "middle", "#555555");
    lastLabel = x;
  };
  edge(low, true);
  for (std::size_t index = first; index + 1 < histogram.counts.size(); ++index) {
    if (histogram.counts[index] > 0 || histogram.counts[index + 1] > 0) {
      edge(histogram.upperBoundsMs[index], false);
    }
  }
  if (xOf(high) - lastLabel >= 46) {
    edge(high, true);
  }
  svg.Text(REPORT_MARGIN + REPORT_PLOT_WIDTH, top + REPORT_PLOT_HEIGHT + 30,
           "bucket edges in ms (a logarithmic axis); red: outliers, under a twentieth of the "
           "tallest",
           10, "end", "#555555");
}

// The losses by cause: one bar each, its count beside it.
void PlotLosses(SvgWriter& svg, double top, const FiguresList& total) {
  svg.Text(REPORT_MARGIN, top - 8, "Frames by what became of them", 14, "start", "#222222", true);
  struct Cause {
    const char* key;
    const char* label;
    const char* colour;
  };
  constexpr Cause CAUSES[] = {
      {"delivered", "delivered", "#27ae60"},
      {"lost", "lost (never handed over)", "#c0392b"},
      {"skipped", "skipped (replaced before a read)", "#e67e22"},
      {"corrupt", "corrupt (flagged, delivered)", "#8e44ad"},
      {"empty", "empty (reads with nothing)", "#7f8c8d"},
      {"not_written", "not written (recorder behind)", "#2c3e50"},
  };
  double most = 1;
  for (const Cause& cause : CAUSES) {
    most = std::max(most, FigureNumber(total, cause.key));
  }
  // The bars leave room on their right for the longest count's words.
  double words = 0;
  for (const Cause& cause : CAUSES) {
    words = std::max(words, TextWidth(std::string(cause.key) + " " + Figure(total, cause.key), 12));
  }
  double y = top;
  constexpr double BAR_LEFT = REPORT_MARGIN + 230;
  const double barWidth = std::max(40.0, REPORT_WIDTH - BAR_LEFT - 6 - words - 10);
  for (const Cause& cause : CAUSES) {
    const double count = FigureNumber(total, cause.key);
    svg.Text(REPORT_MARGIN, y + 13, cause.label, 12);
    svg.Rect(BAR_LEFT, y + 2, std::max(count > 0 ? 1.0 : 0.0, count / most * barWidth), 14,
             cause.colour);
    svg.Text(BAR_LEFT + std::max(1.0, count / most * barWidth) + 6, y + 13,
             std::string(cause.key) + " " + Figure(total, cause.key), 12);
    y += 20;
  }
}

}  // namespace

std::string RenderRunReport(const RunReportData& data) {
  const double header = VerdictHeaderHeight(data.verdict);
  const int height = 990 + static_cast<int>(header);
  SvgWriter svg(REPORT_WIDTH, height);
  DrawVerdictHeader(svg, data.verdict);
  svg.ShiftDown(header);
  const FiguresList& total = data.total;
  double seconds = std::max(0.001, FigureNumber(total, "time"));
  for (const FrameSeriesPoint& point : data.series) {
    // The last sample's time, not its point's end: a point may be coarser.
    seconds = std::max(seconds, static_cast<double>(point.startNs - data.startNs) / 1e9);
  }

  svg.Text(REPORT_MARGIN, 34, "csi_app run report", 20, "start", "#222222", true);
  svg.Text(REPORT_MARGIN, 56,
           "source " + Shortened(data.source, 60) + "  \u00b7  size " + Figure(total, "size") +
               "  \u00b7  format " + Figure(total, "format") + "  \u00b7  " +
               Figure(total, "time") + " s  \u00b7  " + Figure(total, "pictures") +
               " pictures at " + Figure(total, "fps") + " fps",
           13);
  svg.Text(REPORT_MARGIN, 76,
           "intervals: mean " + Figure(total, "interval_ms") + " ms, jitter " +
               Figure(total, "jitter_ms") + " ms, p50 " + Figure(total, "interval_p50_ms") +
               " ms, p99 " + Figure(total, "interval_p99_ms") + " ms, max " +
               Figure(total, "interval_max_ms") + " ms",
           13);
  svg.Text(REPORT_MARGIN, 96,
           "latency (capture to screen): mean " + Figure(total, "latency_ms") + " ms, p50 " +
               Figure(total, "latency_p50_ms") + " ms, p99 " + Figure(total, "latency_p99_ms") +
               " ms, max " + Figure(total, "latency_max_ms") + " ms",
           13);
  // The total line itself, for whoever compares the two.
  std::string line = "stats: total";
  double y = 114;
  for (const auto& [key, value] : total) {
    const std::string pair = key + "=" + value;
    // Cut on its spaces where the next pair would run off the sheet, or at
    // the most characters a line reads well with.
    if (!line.empty() && (line.size() + pair.size() + 1 > REPORT_LINE_CHARACTERS ||
                          REPORT_MARGIN + TextWidth(line + " " + pair, 11) > REPORT_WIDTH - 10)) {
      svg.Text(REPORT_MARGIN, y, line, 11, "start", "#333333");
      y += 14;
      line.clear();
    }
    line += (line.empty() ? "" : " ") + pair;
  }
  svg.Text(REPORT_MARGIN, y, line, 11, "start", "#333333");

  PlotLosses(svg, 180, total);
  PlotCourse(svg, 320, "Frame intervals over the run (least to greatest per point)", data, seconds,
             false);
  PlotCourse(svg, 550, "Latency over the run, capture to screen (least to greatest per point)",
             data, seconds, true);
  PlotHistogram(svg, 780, data);
  svg.EndShift();
  return svg.Finish();
}

namespace {

// One file written whole at exit, given as OPTION=PATH.
bool CheckAtExitPath(const LauncherOptions& options, const std::string& option,
                     const std::string& path, std::string* error) {
  if (path.empty()) {
    return true;
  }
  const std::string what = option + "=" + path;
  const std::filesystem::path target(path);
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) {
    return platform::ReportFailure(
        error, what + ": cannot use the folder " + folder + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(status.st_mode)) {
    return platform::ReportFailure(error, what + ": " + folder + " is not a folder");
  }
  if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    return platform::ReportFailure(error, what + ": " + std::strerror(EISDIR));
  }
  // The report is written whole under another name and renamed over this
  // one: a FIFO's reader or a device would never see it, and would be lost.
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    return platform::ReportFailure(
        error, what +
                   ": not a regular file (a FIFO, a socket or a device); give the name of a "
                   "file to write");
  }
  const std::pair<const char*, std::string> others[] = {
      {"--script", options.scriptPath == "-" ? std::string() : options.scriptPath},
      {"--debug", options.debug == DebugTarget::File ? options.debugPath : std::string()},
      {"--frame-log", options.frameLogPath == "-" ? std::string() : options.frameLogPath},
      {"the camera's file", options.camera.raw.path},
      {"the camera's file", options.camera.filePath},
      {"--report", option == "--report" ? std::string() : options.reportPath},
      {"--junit", option == "--junit" ? std::string() : options.junitPath},
      {"--summary", option == "--summary" ? std::string() : options.summaryPath},
  };
  for (const auto& [other, otherPath] : others) {
    if (NamesSameFile(path, otherPath)) {
      return platform::ReportFailure(
          error, what + ": the same file as " + other + "; give " + option + " a file of its own");
    }
  }
  return true;
}

}  // namespace

bool CheckReportPath(const LauncherOptions& options, std::string* error) {
  return CheckAtExitPath(options, "--report", options.reportPath, error) &&
         CheckAtExitPath(options, "--junit", options.junitPath, error) &&
         CheckAtExitPath(options, "--summary", options.summaryPath, error);
}

bool WriteRunReport(const std::string& path, const RunReportData& data, std::string* error) {
  std::string document;
  try {
    document = RenderRunReport(data);
  } catch (const std::bad_alloc&) {
    return platform::ReportFailure(error, "--report=" + path + ": cannot write: out of memory");
  }
  // Until it is renamed or removed, an immediate stop removes it too.
  if (!WriteWholeFile(path, document)) {
    return platform::ReportFailure(error,
                                   "--report=" + path + ": cannot write: " + std::strerror(errno));
  }
  return true;
}

bool WriteReportOfRun(const LauncherOptions& options, const RunFigures& total, std::int64_t startNs,
                      const RunVerdict& verdict) {
  if (options.reportPath.empty()) {
    return true;
  }
  RunReportData data;
  data.source = SourceWithPasswordHidden(DescribeCamera(options.camera));
  data.total = ListFigures(total, true);
  data.startNs = startNs;
  data.series = ReadFrameSeries();
  data.intervals = ReadIntervalHistogram();
  data.verdict = verdict;
  if (options.camera.kind == CameraKind::Sim && options.camera.sim.framesPerSecond > 0) {
    data.nominalIntervalMs = 1000.0 / options.camera.sim.framesPerSecond;
  }
  std::string error;
  if (!WriteRunReport(options.reportPath, data, &error)) {
    WriteWholeLine(STDERR_FILENO, "csi_app: " + error);
    return false;
  }
  return true;
}

}  // namespace launcher
