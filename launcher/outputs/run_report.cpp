// The run report: a small SVG writer (elements as text, every piece of user
// text escaped) and the page laid out on it: a header with the source and
// the total line's figures, the losses by cause, the intervals and the
// latency over the run as min-max bars per point, and the interval
// histogram on a logarithmic axis.
#include "outputs/run_report.h"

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

namespace launcher {
namespace {

// Turns the figures of a run into one SVG text held in memory, then puts it on disk under a
// temporary name and renames it. WriteReportOfRun gathers totals, series and histogram into a
// RunReportData, which RenderRunReport lays out at fixed heights. The plot functions append to one
// shared SvgWriter, so the order of calls is the order of painting and later shapes cover earlier
// ones. Figures arrive as text looked up by key: a missing one prints as a dash and counts as zero
// in a bar. CheckReportPath works from the options alone and creates nothing.
constexpr int REPORT_WIDTH = 960;
constexpr int REPORT_MARGIN = 70;  // room for the axes' numbers on the left
// 960 - 70 - 30 = 860 pixels, so the plots end 30 short of the right edge.
constexpr int REPORT_PLOT_WIDTH = REPORT_WIDTH - REPORT_MARGIN - 30;
constexpr int REPORT_PLOT_HEIGHT = 160;
// The total line, cut on its spaces into lines of at most this many characters.
constexpr std::size_t REPORT_LINE_CHARACTERS = 140;
constexpr const char* REPORT_FONT = "font-family=\"DejaVu Sans, Arial, sans-serif\"";

// Elements appended as text; numbers at a tenth of a pixel.
class SvgWriter {
 public:
  SvgWriter(int width, int height) {
    text_ =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "width=\"" +
        std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
        std::to_string(width) + " " + std::to_string(height) + "\">\n";
    // The background has to be the first element: SVG paints in document order, and a later one
    // would hide the page.
    Rect(0, 0, width, height, "#ffffff");
  }

  // One pass over the input, so the ampersand of an entity just added is not escaped again. The
  // cast to unsigned char below matters where char is signed: UTF-8 bytes from 0x80 up would
  // otherwise compare as negative and turn into spaces.
  static std::string Escape(std::string_view text) {
    std::string escaped;
    for (const char each : text) {
      switch (each) {
        case '&':
          escaped += "&amp;";
          break;
        case '<':
          escaped += "&lt;";
          break;
        case '>':
          escaped += "&gt;";
          break;
        case '"':
          escaped += "&quot;";
          break;
        default:
          // Control characters are not allowed in XML 1.0 text.
          escaped += static_cast<unsigned char>(each) < 0x20 ? ' ' : each;
      }
    }
    return escaped;
  }

  void Rect(double x, double y, double width, double height, const char* fill,
            const char* stroke = nullptr) {
    text_ += "<rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" + Number(width) +
             "\" height=\"" + Number(height) + "\" fill=\"" + fill + "\"";
    // Without a stroke the attribute is left out, which in SVG means no outline. Both colours are
    // pasted in unescaped, so they must be plain attribute values.
    if (stroke) {
      text_ += std::string(" stroke=\"") + stroke + "\"";
    }
    text_ += "/>\n";
  }
  void Line(double x1, double y1, double x2, double y2, const char* stroke, double width = 1) {
    text_ += "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) +
             "\" y2=\"" + Number(y2) + "\" stroke=\"" + stroke + "\" stroke-width=\"" +
             Number(width) + "\"/>\n";
  }
  // anchor: start, middle or end.
  void Text(double x, double y, std::string_view words, int size = 12, const char* anchor = "start",
            const char* fill = "#222222", bool bold = false) {
    // y is the baseline of the words, not their top, hence the small offsets callers add to centre
    // a label. Only the words pass through Escape; anchor and fill go in as they are.
    text_ += "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" " + REPORT_FONT +
             " font-size=\"" + std::to_string(size) + "\" text-anchor=\"" + anchor + "\" fill=\"" +
             fill + "\"" + (bold ? " font-weight=\"bold\"" : "") + ">" + Escape(words) +
             "</text>\n";
  }
  // The closing tag is added to a copy, so text_ itself stays open.
  std::string Finish() { return text_ + "</svg>\n"; }

  static std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
  }

 private:
  std::string text_;
};

// The first entry with the key wins. The dash for a missing key is what the page shows, and
// FigureNumber reads it as 0.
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
  // The whole text must be a number: "12.5" gives 12.5, while "640x480" stops at the x and gives
  // 0. The last test catches an empty value, where end points at the terminator although nothing
  // was read.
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
  // The range must be above zero because its logarithm is taken. PlotCourse sees to that with a
  // value top of 1 when all is zero, and RenderRunReport with at least 0.001 seconds.
  const double raw = range / std::max(1, marks);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (raw <= factor * power) {
      return factor * power;
    }
  }
  // Reached when raw lies between 5 and 10 times the power: a range of 33 with 4 marks gives 8.25,
  // so the step is 10.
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
  // The mark is a running sum, so rounding can push the last one just past the top; a thousandth
  // of a step as tolerance keeps it.
  for (double mark = 0; mark <= valueTop + step / 1000; mark += step) {
    // SVG's y grows downwards, so values are taken off the bottom edge: 10 on an axis up to 33
    // lies 48.5 pixels above it.
    const double y = top + REPORT_PLOT_HEIGHT - mark / valueTop * REPORT_PLOT_HEIGHT;
    svg.Line(REPORT_MARGIN, y, REPORT_MARGIN + REPORT_PLOT_WIDTH, y, "#e4e4e4");
    svg.Text(REPORT_MARGIN - 6, y + 4, AxisNumber(mark, step) + " " + unit, 10, "end", "#555555");
  }
  const double timeStep = NiceStep(seconds, 8);
  // The same tolerance as above. A run of 60 seconds gets a step of 10, its last mark on the
  // plot's right edge.
  for (double mark = 0; mark <= seconds + timeStep / 1000; mark += timeStep) {
    const double x = REPORT_MARGIN + mark / seconds * REPORT_PLOT_WIDTH;
    svg.Text(x, top + REPORT_PLOT_HEIGHT + 14, AxisNumber(mark, timeStep) + " s", 10, "middle",
             "#555555");
  }
}

// Min-max bars of one timing over the run, or a line saying why there are none.
void PlotCourse(SvgWriter& svg, double top, const std::string& title, const RunReportData& data,
                double seconds, bool latency) {
  double most = 0;
  // Counted apart from the maximum, so that measurements that are all zero are still drawn and not
  // taken for missing ones.
  std::size_t points = 0;
  for (const FrameSeriesPoint& point : data.series) {
    if ((latency ? point.latencies : point.intervals) > 0) {
      most = std::max(most, latency ? point.latencyMaxMs : point.intervalMaxMs);
      ++points;
    }
  }
  // A tenth of headroom above the tallest bar: 40 ms gives an axis up to 44. When every value is
  // zero, the 1 avoids a division by zero here and in NiceStep.
  const double valueTop = most > 0 ? most * 1.1 : 1;
  PlotFrame(svg, top, title, valueTop, "ms", seconds);
  // Tested after PlotFrame, so an empty plot keeps its frame and axes behind the message.
  if (points == 0) {
    svg.Text(REPORT_MARGIN + REPORT_PLOT_WIDTH / 2.0, top + REPORT_PLOT_HEIGHT / 2.0,
             "no capture times: the source gives none to measure from", 12, "middle", "#888888");
    return;
  }
  const char* colour = latency ? "#c0392b" : "#2c6fbb";
  for (const FrameSeriesPoint& point : data.series) {
    if ((latency ? point.latencies : point.intervals) == 0) {
      continue;
    }
    // Nanoseconds since the run's start, in seconds: a point at 15 s of a 60 s run begins at 70 +
    // 0.25 * 860 = 285.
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
    // At least 1.5 high, so a point whose least and greatest are equal stays visible. The extra
    // height goes downwards, which leaves the top edge at the greatest value.
    svg.Rect(x, yHigh, width, std::max(1.5, yLow - yHigh), colour);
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
    const double width = std::max(1.0, xOf(histogram.upperBoundsMs[index]) - x - 0.5);
    const double height = static_cast<double>(histogram.counts[index]) /
                          static_cast<double>(tallest) * (REPORT_PLOT_HEIGHT - 16);
    svg.Rect(x, top + REPORT_PLOT_HEIGHT - height, width, height, "#2c6fbb");
    const std::string count = std::to_string(histogram.counts[index]);
    if (histogram.counts[index] == tallest || width >= TextWidth(count, 10)) {
      svg.Text(FitCentred(x + width / 2, count, 10, 0, REPORT_WIDTH),
               top + REPORT_PLOT_HEIGHT - height - 4, count, 10, "middle", "#222222");
    }
  }
  svg.Text(REPORT_MARGIN, top + REPORT_PLOT_HEIGHT + 14, AxisNumber(low, low / 10) + " ms", 10,
           "start", "#555555");
  svg.Text(REPORT_MARGIN + REPORT_PLOT_WIDTH, top + REPORT_PLOT_HEIGHT + 14,
           AxisNumber(high, high / 10) + " ms", 10, "end", "#555555");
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
  constexpr int HEIGHT = 990;
  SvgWriter svg(REPORT_WIDTH, HEIGHT);
  const FiguresList& total = data.total;
  // Every time axis divides by this, so a missing or zero time becomes a millisecond.
  double seconds = std::max(0.001, FigureNumber(total, "time"));
  for (const FrameSeriesPoint& point : data.series) {
    // The last sample's time, not its point's end: a point may be coarser.
    seconds = std::max(seconds, static_cast<double>(point.startNs - data.startNs) / 1e9);
  }

  svg.Text(REPORT_MARGIN, 34, "csi_app run report", 20, "start", "#222222", true);
  svg.Text(REPORT_MARGIN, 56,
           "source " + data.source + "   size " + Figure(total, "size") + "   format " +
               Figure(total, "format") + "   " + Figure(total, "time") + " s   " +
               Figure(total, "pictures") + " pictures at " + Figure(total, "fps") + " fps",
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
    // The 1 is the space between pairs: 130 characters take a pair of 9, but not one of 10. Pairs
    // are never cut, so one longer than the limit gets a line to itself.
    if (line.size() + pair.size() + 1 > REPORT_LINE_CHARACTERS) {
      svg.Text(REPORT_MARGIN, y, line, 9, "start", "#777777");
      y += 12;
      line.clear();
    }
    line += (line.empty() ? "" : " ") + pair;
  }
  // The loop only writes out a line when the next pair does not fit, so the last one is still
  // waiting here.
  svg.Text(REPORT_MARGIN, y, line, 9, "start", "#777777");

  // The tops are fixed, not measured. The lines above start at 114, 12 apart, and must end before
  // this title at 172; the plots below stand 230 apart, 160 of it plot and the rest title and axis
  // numbers.
  PlotLosses(svg, 180, total);
  PlotCourse(svg, 320, "Frame intervals over the run (least to greatest per point)", data, seconds,
             false);
  PlotCourse(svg, 550, "Latency over the run, capture to screen (least to greatest per point)",
             data, seconds, true);
  PlotHistogram(svg, 780, data);
  return svg.Finish();
}

bool CheckReportPath(const LauncherOptions& options, std::string* error) {
  const std::string& path = options.reportPath;
  if (path.empty()) {
    return true;
  }
  const std::string what = "--report=" + path;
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
  };
  for (const auto& [option, other] : others) {
    if (NamesSameFile(path, other)) {
      return platform::ReportFailure(
          error, what + ": the same file as " + option + "; give the report a file of its own");
    }
  }
  return true;
}

bool WriteRunReport(const std::string& path, const RunReportData& data, std::string* error) {
  const std::string fail = "--report=" + path + ": cannot write: ";
  std::string document;
  try {
    document = RenderRunReport(data);
  } catch (const std::bad_alloc&) {
    return platform::ReportFailure(error, fail + "out of memory");
  }
  // Until it is renamed or removed, an immediate stop removes it too.
  if (!WriteWholeFile(path, document)) {
    return platform::ReportFailure(error, fail + std::strerror(errno));
  }
  return true;
}

bool WriteReportOfRun(const LauncherOptions& options, const RunFigures& total,
                      std::int64_t startNs) {
  if (options.reportPath.empty()) {
    return true;
  }
  RunReportData data;
  data.source = DescribeCamera(options.camera);
  data.total = ListFigures(total, true);
  data.startNs = startNs;
  data.series = ReadFrameSeries();
  data.intervals = ReadIntervalHistogram();
  std::string error;
  if (!WriteRunReport(options.reportPath, data, &error)) {
    WriteWholeLine(STDERR_FILENO, "csi_app: " + error);
    return false;
  }
  return true;
}

}  // namespace launcher
