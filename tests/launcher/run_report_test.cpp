// The run report's words: ordinals read as words, and every label stays on
// the sheet whatever the counts (eight digits and more).
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "options/camera_kinds.h"
#include "verdicts/run_report.h"

namespace launcher {
namespace {

// Checks the report's wording and layout without drawing anything. Ordinal and DescribeCamera are
// compared with literal words, among them 11 to 13 and 111, which take "th" despite their last
// digit. The sheet is rendered with counts of up to twelve digits, and ExpectTextsOnTheSheet finds
// its labels by regular expression and estimates how far each reaches.
TEST(RunReportWords, OrdinalsReadAsWords) {
  const std::pair<long long, const char*> rows[] = {
      {1, "1st"},
      {2, "2nd"},
      {3, "3rd"},
      {4, "4th"},
      {11, "11th"},
      {12, "12th"},
      {13, "13th"},
      {21, "21st"},
      {22, "22nd"},
      {101, "101st"},
      {111, "111th"},
      {112, "112th"},
      {1000003, "1000003rd"},
  };
  for (const auto& [number, words] : rows) {
    EXPECT_EQ(Ordinal(number), words);
  }
  CameraChoice camera;
  camera.sim.dropEvery = 2;
  camera.sim.loseEvery = 3;
  EXPECT_NE(DescribeCamera(camera).find("every 2nd read dropped, every 3rd frame lost"),
            std::string::npos)
      << DescribeCamera(camera);
}

// Every <text> of the sheet, its extent at DejaVu Sans's widest digits
// (0.64 of the size), inside the sheet's width.
void ExpectTextsOnTheSheet(const std::string& svg, double width) {
  const std::regex text(
      "<text x=\"([0-9.-]+)\"[^>]*font-size=\"([0-9]+)\" text-anchor=\"([a-z]+)\"[^>]*>([^<]*)"
      "</text>");
  int seen = 0;
  for (auto each = std::sregex_iterator(svg.begin(), svg.end(), text);
       each != std::sregex_iterator(); ++each) {
    const double x = std::stod((*each)[1]);
    const double size = std::stod((*each)[2]);
    const std::string anchor = (*each)[3];
    const std::string words = (*each)[4];
    // A deliberately wide estimate: 12 characters at size 20 take 12 * 20 * 0.64 = 153.6 units.
    const double extent = static_cast<double>(words.size()) * size * 0.64;
    // The anchor says which point of the text x is: its start, its end or, for the remaining case,
    // its middle.
    const double left = anchor == "start" ? x : anchor == "end" ? x - extent : x - extent / 2;
    EXPECT_GE(left, 0.0) << words;
    EXPECT_LE(left + extent, width) << words;
    ++seen;
  }
  // Without this, a pattern that no longer matched the sheet's markup would check nothing and
  // pass.
  EXPECT_GT(seen, 10);
}

TEST(RunReportWords, LabelsFitTheSheetAtAnyCount) {
  for (const char* count : {"7", "12345678", "123456789012"}) {
    RunReportData data;
    data.source = "sim (30 fps)";
    data.total = {{"time", "100.00"}, {"pictures", count},   {"delivered", count},
                  {"lost", count},    {"skipped", count},    {"corrupt", count},
                  {"empty", count},   {"size", "1280x1024"}, {"format", "YUV"}};
    data.startNs = 0;
    FrameSeriesPoint point;
    point.startNs = 0;
    point.spanNs = 100'000'000'000;
    point.intervals = 1000;
    point.intervalMinMs = 1;
    point.intervalMaxMs = std::stod(count);
    point.latencies = point.intervals;
    point.latencyMinMs = 1;
    point.latencyMaxMs = std::stod(count);
    data.series = {point};
    data.intervals.upperBoundsMs = {1, 2, 4, 8, 16, 32, 64};
    // The tallest bucket last, at the plot's right edge.
    data.intervals.counts = {0, 0, 0, 1, 1, 1, std::stoull(count)};
    // The last bucket plus the three single entries before it, so the total agrees with the
    // buckets.
    data.intervals.count = std::stoull(count) + 3;
    ExpectTextsOnTheSheet(RenderRunReport(data), 960);
  }
}

}  // namespace
}  // namespace launcher
