// The verdicts machines read: passwords hidden in a source, the JSON log
// line, JUnit and the summary from a run's checks, every expectation after
// the end kept with its result, and the fixed metric buckets.
#include <gtest/gtest.h>

#include <camera_core/frame_accounting.h>
#include <camera_core/frame_timing_store.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "outputs/log_json.h"
#include "outputs/run_results.h"
#include "outputs/shown_source.h"
#include "script/script_commands.h"
#include "script/script_runner.h"
#include "verdicts/run_junit.h"
#include "verdicts/run_summary.h"
#include "verdicts/run_verdicts.h"

namespace {

using launcher::CheckKind;
using launcher::CheckResult;
using launcher::RunVerdict;

TEST(ShownSource, HidesEachPasswordOfAUrlAndNothingElse) {
  const std::pair<const char*, const char*> cases[] = {
      {"gst:rtspsrc location=rtsp://admin:secret@cam/x",
       "gst:rtspsrc location=rtsp://admin:***@cam/x"},
      {"rtsp://u:p@a/1 ! x location=http://v:q:r@b:8080/2",
       "rtsp://u:***@a/1 ! x location=http://v:***@b:8080/2"},
      {"rtsp://cam:554/stream", "rtsp://cam:554/stream"},  // a port is no password
      {"rtsp://user@cam/x", "rtsp://user@cam/x"},          // nor is a user alone
      {"file:/tmp/a@b:c", "file:/tmp/a@b:c"},
      {"sim", "sim"},
      {"http://u:p@", "http://u:***@"},
  };
  for (const auto& [given, shown] : cases) {
    EXPECT_EQ(launcher::SourceWithPasswordHidden(given), shown) << given;
  }
}

TEST(ShownSource, TheCommandLineQuotesWhatAShellWouldSplitAndHidesPasswords) {
  EXPECT_EQ(launcher::ShownCommandLine({"--stats", "--camera=gst:a b", "--x=it's",
                                        "--camera=gst:rtspsrc location=rtsp://a:b@c/"}),
            "csi_app --stats '--camera=gst:a b' '--x=it'\\''s' "
            "'--camera=gst:rtspsrc location=rtsp://a:***@c/'");
}

nlohmann::json LogLine(const std::string& line) {
  return nlohmann::json::parse(launcher::JsonLogLine(line, 1'767'225'600'123'000'000));
}

TEST(JsonLog, EachLineIsOneObjectWithItsKindLevelAndTypedFields) {
  const nlohmann::json stats =
      LogLine("stats: total time=2.00 lost=3 size=640x480 latency_ms=- fps=29.5");
  EXPECT_EQ(stats["time"], "2026-01-01T00:00:00.123Z");
  EXPECT_EQ(stats["kind"], "stats");
  EXPECT_EQ(stats["level"], "info");
  EXPECT_EQ(stats["message"], "total");
  EXPECT_EQ(stats["fields"]["lost"], 3);
  EXPECT_EQ(stats["fields"]["time"], 2.0);
  EXPECT_EQ(stats["fields"]["size"], "640x480");
  EXPECT_TRUE(stats["fields"]["latency_ms"].is_null());

  const nlohmann::json script = LogLine("script:12: expected lost == 0, got 3");
  EXPECT_EQ(script["kind"], "script");
  EXPECT_EQ(script["line"], 12);
  EXPECT_EQ(script["level"], "error");
  EXPECT_EQ(script["message"], "expected lost == 0, got 3");
  EXPECT_FALSE(script.contains("fields"));

  const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
      {"gst camera: stream lost: end of stream", "gst camera", "warning",
       "stream lost: end of stream"},
      {"gst camera: stream back", "gst camera", "info", "stream back"},
      {"record: 3 frames written, 1 not written", "record", "warning",
       "3 frames written, 1 not written"},
      {"csi_app: --report=a.svg: cannot write: No space", "csi_app", "error",
       "--report=a.svg: cannot write: No space"},
      {"http: serving http://127.0.0.1:80/", "http", "info", "serving http://127.0.0.1:80/"},
      {"A line: Of No Kind", "line", "info", "A line: Of No Kind"},
      {"csi_app: give --x=1", "csi_app", "error", "give --x=1"},
      {"gst camera: cannot start 'videotestsrc is-live=true'", "gst camera", "error",
       "cannot start 'videotestsrc is-live=true'"},
      {"", "line", "info", ""},
  };
  for (const auto& [line, kind, level, message] : cases) {
    const nlohmann::json entry = LogLine(line);
    EXPECT_EQ(entry["kind"], kind) << line;
    EXPECT_EQ(entry["level"], level) << line;
    EXPECT_EQ(entry["message"], message) << line;
  }
  EXPECT_EQ(LogLine("gst camera: cannot start 'rtspsrc location=rtsp://a:secret@cam/x'")["message"],
            "cannot start 'rtspsrc location=rtsp://a:***@cam/x'");
  // Bytes that are not UTF-8 are replaced, never thrown on.
  EXPECT_NO_THROW(LogLine("csi_app: \xff\xfe"));
}

RunVerdict FailedVerdict() {
  RunVerdict verdict;
  verdict.provenance = {"1.0", {"--stats"}, 1'000'000'000, 3'500'000'000, "gst:a <b> & \"c\""};
  verdict.exitStatus = 1;
  verdict.exitMessage = "script:2: expected lost < 1, got 4";
  verdict.total = {{"lost", "4"}, {"latency_ms", "-"}, {"size", "64x48"}};
  CheckResult met{CheckKind::Expect, 1, "delivered > 0", true, "", "delivered", "9", {}, 0.1};
  CheckResult failed{
      CheckKind::Expect, 2, "lost < 1", false, "expected lost < 1, got 4", "lost", "4", {}, 0};
  CheckResult row{CheckKind::Sweep, 3, "640x480 YUV", true, "", "", "", {{"fps", "30.0"}}, 2};
  verdict.checks = {met, failed, row};
  return verdict;
}

TEST(Verdicts, JunitCountsEachCheckAndTheRunWithEscapedMessages) {
  const std::string xml = launcher::FormatRunJunit(FailedVerdict());
  EXPECT_NE(xml.find("<testsuite name=\"csi_app gst:a &lt;b&gt; &amp; &quot;c&quot;\" tests=\"4\" "
                     "failures=\"2\" errors=\"0\" skipped=\"0\" time=\"2.500\" "
                     "timestamp=\"1970-01-01T00:00:01\""),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<testcase classname=\"csi_app.expect\" name=\"line 2: lost &lt; 1\" "
                     "time=\"0.000\">\n      <failure message=\"expected lost &lt; 1, got 4\""),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<testcase classname=\"csi_app.sweep\" name=\"line 3: 640x480 YUV\" "
                     "time=\"2.000\"/>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<testcase classname=\"csi_app.run\" name=\"exit status 1\""),
            std::string::npos);
}

TEST(Verdicts, XmlTextHoldsOnlyWholeUtf8Characters) {
  const std::pair<std::string, std::string> cases[] = {
      {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x93\xb7", "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x93\xb7"},
      {"a\xff"
       "b",
       "a?b"},  // not a lead byte
      {"\x80"
       "x",
       "?x"},                   // a stray continuation
      {"\xc3", "?"},            // cut short at the end
      {"\xc0\xaf", "??"},       // an overlong form
      {"\xe2\x28\xa1", "?(?"},  // a lead without its continuation
  };
  for (const auto& [given, shown] : cases) {
    EXPECT_EQ(launcher::WithValidUtf8(given), shown);
  }
  RunVerdict verdict = FailedVerdict();
  verdict.provenance.source = "raw:/tmp/\xff.yuv";
  EXPECT_NE(launcher::FormatRunJunit(verdict).find("csi_app raw:/tmp/?.yuv"), std::string::npos);
}

TEST(Verdicts, TheSummaryTypesEveryFigureAndSaysNullForUnknown) {
  const nlohmann::json summary = nlohmann::json::parse(launcher::FormatRunSummary(FailedVerdict()));
  EXPECT_EQ(summary["verdict"], "fail");
  EXPECT_EQ(summary["exit_status"], 1);
  EXPECT_EQ(summary["seconds"], 2.5);
  EXPECT_EQ(summary["start_time"], "1970-01-01T00:00:01.000Z");
  EXPECT_EQ(summary["totals"]["lost"], 4);
  EXPECT_TRUE(summary["totals"]["latency_ms"].is_null());
  EXPECT_EQ(summary["totals"]["size"], "64x48");
  ASSERT_EQ(summary["expectations"].size(), 2u);
  EXPECT_TRUE(summary["expectations"][0]["message"].is_null());
  EXPECT_EQ(summary["expectations"][1]["got"], 4);
  ASSERT_EQ(summary["sweep"].size(), 1u);
  EXPECT_EQ(summary["sweep"][0]["figures"]["fps"], 30.0);
  EXPECT_TRUE(summary["cycles"].empty());
}

TEST(Verdicts, EveryExpectationAfterTheEndIsKeptAndTheFirstFailureIsTheScripts) {
  std::vector<launcher::LateExpectation> late;
  for (const char* text : {"expect lost == 0", "expect lost < 10", "expect delivered > 100"}) {
    std::optional<launcher::ScriptCommand> command;
    ASSERT_TRUE(launcher::ParseScriptLine(text, 640, 480, &command, nullptr));
    late.push_back({static_cast<int>(late.size()) + 5, *command});
  }
  launcher::ScriptOutcome outcome{false, true, {}};
  launcher::RunResults results;
  launcher::CheckLateExpectations(outcome, late, {{"lost", "3"}, {"delivered", "50"}}, &results);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.message, "script:5: expected lost == 0, got 3");
  const std::vector<CheckResult> checks = results.All();
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_FALSE(checks[0].passed);
  EXPECT_TRUE(checks[1].passed);
  EXPECT_FALSE(checks[2].passed);
  EXPECT_EQ(checks[2].got, "50");
  EXPECT_EQ(checks[2].message, "expected delivered > 100, got 50");
}

// The probe's figures for the summary: its spread and each stage's median,
// none for a stage whose end the source did not give.
TEST(Verdicts, TheProbesStagesAreFiguresAndAMergedStageHasNone) {
  EXPECT_TRUE(launcher::ProbeFigures({}).empty());
  launcher::GlassFigures glass;
  glass.flashes = 5;
  glass.seen = 4;
  glass.p50Ms = 52.3;
  glass.stageP50Ms = {18.1, 31.7, 1.4, 1.1};
  glass.bounds.capture = false;
  const launcher::FiguresList figures = launcher::ProbeFigures(glass);
  const launcher::FiguresList expected = {{"flashes", "5"},
                                          {"seen", "4"},
                                          {"glass_p50_ms", "52.3"},
                                          {"glass_p99_ms", "0.0"},
                                          {"glass_max_ms", "0.0"},
                                          {"stage_camera_p50_ms", "-"},
                                          {"stage_transport_p50_ms", "31.7"},
                                          {"stage_wait_p50_ms", "1.4"},
                                          {"stage_draw_p50_ms", "1.1"}};
  EXPECT_EQ(figures, expected);
}

// A sample of exactly a bound counts in its bucket (Prometheus' le), one
// microsecond more in the next, and past the last bound only in +Inf.
TEST(MetricBuckets, AreTheSameFixedSetWhateverTheSamples) {
  camera_core::frame_timing::Histogram histogram;
  for (const std::uint64_t us : {999ull, 1000ull, 1001ull, 16700ull, 16701ull, 33300ull,
                                 5'000'000ull, 5'000'001ull, 60'000'000ull}) {
    histogram.Add(us);
  }
  const std::uint64_t expected[METRIC_BUCKETS + 1] = {2, 1, 0, 0, 1, 1, 0, 1, 0,
                                                      0, 0, 0, 0, 0, 0, 0, 1, 2};
  for (std::size_t index = 0; index <= METRIC_BUCKETS; ++index) {
    EXPECT_EQ(histogram.metricCounts[index], expected[index]) << "bucket " << index;
  }
  EXPECT_EQ(METRIC_BUCKETS, 17u);
  EXPECT_EQ(METRIC_BUCKET_BOUNDS_US[4], 16700u);
}

}  // namespace
