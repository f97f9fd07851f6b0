// The latency probe's parts that need no window: the luma of a frame in
// each format and region, the judgement of flashes from a made-up camera's
// frames (levels, halfway, misses, stale frames, a black that does not come
// back), the watch for a picture that moves by itself, the stages of a flash
// and the report's figures.
#include <camera_protocol.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "outputs/run_stats.h"
#include "probe/flash_judge.h"
#include "probe/flash_stages.h"
#include "probe/flash_watch.h"
#include "probe/frame_luma.h"
#include "probe/probe_report.h"
#include "probe/still_watch.h"
#include "script/script_commands.h"
#include "script/script_expect.h"

namespace launcher {
namespace {

constexpr std::int64_t MS = 1000000;
constexpr std::int64_t FRAME_NS = 33 * MS;

DeliveredFrame FrameOf(const std::vector<std::uint8_t>& bytes, std::uint32_t width,
                       std::uint32_t height, std::uint32_t format) {
  return DeliveredFrame{bytes.data(), bytes.size(), width, height, format, {}};
}

// 4 x 2 YUV: Y 0, 40, 80, 120 / 160, 200, 240, 255, the chroma bytes
// deliberately far from them, so that reading one shows.
const std::vector<std::uint8_t> YUV_4X2 = {0,   7, 40,  7, 80,  7, 120, 7,
                                           160, 7, 200, 7, 240, 7, 255, 7};

struct LumaCase {
  const char* name;
  CameraRegion region;
  std::optional<double> luma;
};

TEST(FrameLuma, YuvIsTheMeanOfTheYBytesOfTheRegion) {
  const LumaCase cases[] = {
      {"whole frame", {0, 0, 0, 0}, (0 + 40 + 80 + 120 + 160 + 200 + 240 + 255) / 8.0},
      {"one pixel", {3, 1, 1, 1}, 255.0},
      {"left column", {0, 0, 1, 2}, 80.0},
      {"bottom row", {0, 1, 4, 1}, (160 + 200 + 240 + 255) / 4.0},
      {"the whole frame given", {0, 0, 4, 2}, (0 + 40 + 80 + 120 + 160 + 200 + 240 + 255) / 8.0},
      {"one column too wide", {1, 0, 4, 1}, std::nullopt},
      {"one row too low", {0, 1, 1, 2}, std::nullopt},
      {"beyond the frame", {4, 0, 1, 1}, std::nullopt},
  };
  for (const LumaCase& each : cases) {
    const auto luma = MeanLuma(FrameOf(YUV_4X2, 4, 2, CAMERA_FORMAT_YUV), each.region);
    ASSERT_EQ(luma.has_value(), each.luma.has_value()) << each.name;
    if (luma) {
      EXPECT_DOUBLE_EQ(*luma, *each.luma) << each.name;
    }
  }
}

TEST(FrameLuma, RgbIsBt601OfTheChannelsHighByteFirst) {
  struct RgbCase {
    std::uint8_t high, low;
    double luma;
  };
  // Each channel widened to 0..255, weighted 77, 150 and 29 of 256.
  const RgbCase cases[] = {
      {0x7F, 0xFF, 255.0},                       // white
      {0x00, 0x00, 0.0},                         // black
      {0x7C, 0x00, 77.0 / 256 * 255},            // red: read low byte first it would be blue
      {0x03, 0xE0, 150.0 / 256 * 255},           // green
      {0x00, 0x1F, 29.0 / 256 * 255},            // blue
      {0x40, 0x00, 77.0 / 256 * 16 * 255 / 31},  // red 16 of 31
  };
  for (const RgbCase& each : cases) {
    const std::vector<std::uint8_t> frame = {each.high, each.low, each.high, each.low};
    const auto luma = MeanLuma(FrameOf(frame, 2, 1, CAMERA_FORMAT_RGB), {});
    ASSERT_TRUE(luma.has_value());
    EXPECT_NEAR(*luma, each.luma, 1e-9) << int(each.high) << "," << int(each.low);
  }
}

TEST(FrameLuma, AFrameShorterThanItsSizeGivesTheRowsItHolds) {
  const std::vector<std::uint8_t> firstRow(YUV_4X2.begin(), YUV_4X2.begin() + 8);
  DeliveredFrame frame = FrameOf(firstRow, 4, 2, CAMERA_FORMAT_YUV);
  EXPECT_DOUBLE_EQ(*MeanLuma(frame, {}), (0 + 40 + 80 + 120) / 4.0);
  EXPECT_EQ(MeanLuma(frame, {0, 1, 4, 1}), std::nullopt);
  frame.bytes = nullptr;
  EXPECT_EQ(MeanLuma(frame, {}), std::nullopt);
}

TEST(FlashWatchStamp, TakesTheBestTimeTheSourceKnows) {
  camera_core::FrameStamp stamp;
  LumaSample sample;
  StampTime(stamp, 900, sample);
  EXPECT_EQ(sample.timeNs, 900);
  EXPECT_EQ(sample.kind, FrameTimeKind::Read);
  stamp.arrivalNs = 800;
  StampTime(stamp, 900, sample);
  EXPECT_EQ(sample.timeNs, 800);
  EXPECT_EQ(sample.kind, FrameTimeKind::Arrival);
  stamp.captureNs = 700;
  StampTime(stamp, 900, sample);
  EXPECT_EQ(sample.timeNs, 700);
  EXPECT_EQ(sample.kind, FrameTimeKind::Capture);
  EXPECT_STREQ(FrameTimeName(FrameTimeKind::Capture), "capture time");
  EXPECT_STREQ(FrameTimeName(FrameTimeKind::Arrival), "arrival time");
  EXPECT_STREQ(FrameTimeName(FrameTimeKind::Read), "read time");
}

// A camera that sees the window: a frame every 33 ms, each showing what the
// window showed `lagNs` before it, through `edge` (the lumas of the frames
// that catch the change half-way, then the new level).
class MadeUpCamera {
 public:
  MadeUpCamera(double dark, double light, std::int64_t lagNs)
      : dark_(dark), light_(light), lag_(lagNs) {}

  // The window turned to shade at atNs.
  void WindowTurns(Shade shade, std::int64_t atNs, std::vector<double> edge = {}) {
    turns_.push_back({shade, atNs, std::move(edge)});
  }

  // Feeds frames until the judge is done; false if it never was within 10 s.
  bool FeedUntilDone(FlashJudge& judge, FrameTimeKind kind = FrameTimeKind::Capture) {
    for (int frames = 0; frames < 300; ++frames) {
      now_ += FRAME_NS;
      LumaSample sample;
      sample.timeNs = now_;
      sample.kind = kind;
      sample.luma = LumaAt(now_);
      if (judge.Feed(sample, now_) == FlashJudge::State::Done) {
        return true;
      }
    }
    return false;
  }
  std::int64_t Now() const { return now_; }

 private:
  struct Turn {
    Shade shade;
    std::int64_t atNs;
    std::vector<double> edge;
  };
  double LumaAt(std::int64_t timeNs) const {
    double luma = dark_;
    for (const Turn& turn : turns_) {
      const std::int64_t seenFrom = turn.atNs + lag_;
      if (timeNs < seenFrom) {
        continue;
      }
      const auto frame = static_cast<std::size_t>((timeNs - seenFrom) / FRAME_NS);
      luma = frame < turn.edge.size()     ? turn.edge[frame]
             : turn.shade == Shade::Light ? light_
                                          : dark_;
    }
    return luma;
  }

  double dark_;
  double light_;
  std::int64_t lag_;
  std::int64_t now_ = 1000 * MS;
  std::vector<Turn> turns_;
};

// From atNs to the first frame at or after atNs + lag, the frames coming
// every 33 ms after lastFrameNs.
std::int64_t ExpectedLatency(std::int64_t atNs, std::int64_t lagNs, std::int64_t lastFrameNs) {
  std::int64_t frame = lastFrameNs;
  while (frame < atNs + lagNs) {
    frame += FRAME_NS;
  }
  return frame - atNs;
}

TEST(FlashJudge, MeasuresTheLevelsOnTheFirstFlashesAndTimesEachToTheFirstFramePastHalfway) {
  const std::int64_t lag = 70 * MS;
  MadeUpCamera camera(12, 210, lag);
  FlashJudge judge;
  camera.WindowTurns(Shade::Dark, camera.Now());
  judge.MeasureLevel(Shade::Dark, camera.Now());
  ASSERT_TRUE(camera.FeedUntilDone(judge));
  EXPECT_TRUE(judge.SawFrames());
  EXPECT_DOUBLE_EQ(*judge.Level(Shade::Dark), 12);
  EXPECT_EQ(judge.Level(Shade::Light), std::nullopt);

  // The first white: the light level is not known yet, and a frame that
  // catches the change half-way (100, short of halfway at 111) is not it.
  std::int64_t shown = camera.Now() + 5 * MS;
  std::int64_t lastFrame = camera.Now();
  camera.WindowTurns(Shade::Light, shown, {100, 150});
  judge.TimeFlash(Shade::Light, shown);
  ASSERT_TRUE(camera.FeedUntilDone(judge));
  ASSERT_TRUE(judge.Outcome().seen);
  EXPECT_EQ(judge.Outcome().latencyNs, ExpectedLatency(shown, lag, lastFrame) + FRAME_NS)
      << "the 150 frame, one after the first changed one";
  EXPECT_DOUBLE_EQ(*judge.Level(Shade::Light), 210);

  // Back to black, now judged against the halfway mark between the levels.
  shown = camera.Now() + 11 * MS;
  lastFrame = camera.Now();
  camera.WindowTurns(Shade::Dark, shown, {120, 100});
  judge.TimeFlash(Shade::Dark, shown);
  ASSERT_TRUE(camera.FeedUntilDone(judge));
  ASSERT_TRUE(judge.Outcome().seen);
  EXPECT_EQ(judge.Outcome().latencyNs, ExpectedLatency(shown, lag, lastFrame) + FRAME_NS)
      << "the 100 frame: 120 is not yet below halfway (111)";
  EXPECT_EQ(judge.Outcome().kind, FrameTimeKind::Capture);
}

TEST(FlashJudge, TheLatencyMovesByExactlyTheLagAdded) {
  std::vector<std::int64_t> latencies;
  for (const std::int64_t lag : {40 * MS, 140 * MS}) {
    MadeUpCamera camera(0, 255, lag);
    FlashJudge judge;
    camera.WindowTurns(Shade::Dark, camera.Now());
    judge.MeasureLevel(Shade::Dark, camera.Now());
    ASSERT_TRUE(camera.FeedUntilDone(judge));
    // Shown right on a frame's time, so that the frame grid adds nothing.
    const std::int64_t shown = camera.Now();
    camera.WindowTurns(Shade::Light, shown);
    judge.TimeFlash(Shade::Light, shown);
    ASSERT_TRUE(camera.FeedUntilDone(judge));
    ASSERT_TRUE(judge.Outcome().seen);
    latencies.push_back(judge.Outcome().latencyNs);
  }
  EXPECT_EQ(latencies[1] - latencies[0], 99 * MS) << "100 ms on the 33 ms frame grid";
}

TEST(FlashJudge, AFlashTheCameraNeverShowsIsMissedAfterTwoSeconds) {
  MadeUpCamera camera(0, 0, 0);  // pointed at something else: always black
  FlashJudge judge;
  judge.MeasureLevel(Shade::Dark, camera.Now());
  ASSERT_TRUE(camera.FeedUntilDone(judge));
  for (const Shade shade : {Shade::Light, Shade::Dark, Shade::Light}) {
    const std::int64_t shown = camera.Now();
    judge.TimeFlash(shade, shown);
    EXPECT_EQ(judge.Tick(shown + 1999 * MS), FlashJudge::State::Watching);
    EXPECT_EQ(judge.Tick(shown + 2000 * MS), FlashJudge::State::Done);
    EXPECT_FALSE(judge.Outcome().seen);
  }
  // Frames keep coming to a missed flash's end too: fed, it is still missed.
  const std::int64_t shown = camera.Now();
  judge.TimeFlash(Shade::Light, shown);
  ASSERT_TRUE(camera.FeedUntilDone(judge));
  EXPECT_FALSE(judge.Outcome().seen);
  EXPECT_GE(camera.Now() - shown, 2000 * MS);
}

TEST(FlashJudge, AFrameTakenBeforeTheFlashNeverCounts) {
  FlashJudge judge;
  judge.MeasureLevel(Shade::Dark, 0);
  for (std::int64_t t = FRAME_NS;
       judge.Feed({10, t, FrameTimeKind::Capture}, t) == FlashJudge::State::Watching;
       t += FRAME_NS) {
  }
  const std::int64_t shown = 2000 * MS;
  judge.TimeFlash(Shade::Light, shown);
  // Captured before the flash (a stale picture of something bright), read after.
  EXPECT_EQ(judge.Feed({250, shown - 1, FrameTimeKind::Capture}, shown + 40 * MS),
            FlashJudge::State::Watching);
  std::int64_t t = shown + 50 * MS;
  while (judge.Feed({200, t, FrameTimeKind::Capture}, t) == FlashJudge::State::Watching) {
    t += FRAME_NS;
  }
  ASSERT_TRUE(judge.Outcome().seen);
  EXPECT_EQ(judge.Outcome().latencyNs, 50 * MS);
  EXPECT_DOUBLE_EQ(*judge.Level(Shade::Light), 200);
}

TEST(FlashJudge, ACameraThatDeliversNothingEndsTheLevelAfterFiveSeconds) {
  FlashJudge judge;
  judge.MeasureLevel(Shade::Dark, 0);
  EXPECT_EQ(judge.Tick(4999 * MS), FlashJudge::State::Watching);
  EXPECT_EQ(judge.Tick(5000 * MS), FlashJudge::State::Done);
  EXPECT_FALSE(judge.SawFrames());
  EXPECT_EQ(judge.Level(Shade::Dark), std::nullopt);
}

// A to-black flash after a seen white: back at the dark level it passes, a
// picture that settles elsewhere (a camera that sees something moving) does not.
TEST(FlashJudge, AToBlackFlashMustSettleBackAtTheDarkLevel) {
  struct Case {
    const char* name;
    std::vector<double> blackEdge;  // the frames after the turn to black, then dark
    double dark;                    // where the camera's black settles
    bool settled;
  };
  const Case cases[] = {
      {"back at the dark level", {}, 12, true},
      {"a little above it, within a quarter of the step", {}, 40, true},
      {"halfway up, then still", {}, 90, false},
  };
  for (const Case& each : cases) {
    MadeUpCamera start(12, 210, 40 * MS);
    FlashJudge judge;
    start.WindowTurns(Shade::Dark, start.Now());
    judge.MeasureLevel(Shade::Dark, start.Now());
    ASSERT_TRUE(start.FeedUntilDone(judge)) << each.name;
    std::int64_t shown = start.Now() + 3 * MS;
    start.WindowTurns(Shade::Light, shown);
    judge.TimeFlash(Shade::Light, shown);
    ASSERT_TRUE(start.FeedUntilDone(judge)) << each.name;
    // The same camera from here on, but its black is each.dark.
    MadeUpCamera later(each.dark, 210, 40 * MS);
    later.WindowTurns(Shade::Light, 0);
    while (later.Now() < start.Now()) {
      later.FeedUntilDone(judge);  // already done: only moves its clock on
    }
    shown = later.Now() + 3 * MS;
    later.WindowTurns(Shade::Dark, shown);
    judge.TimeFlash(Shade::Dark, shown);
    EXPECT_TRUE(judge.TimedAgainstBothLevels()) << each.name;
    ASSERT_TRUE(later.FeedUntilDone(judge)) << each.name;
    ASSERT_TRUE(judge.Outcome().seen) << each.name;
    EXPECT_DOUBLE_EQ(judge.Outcome().settledLuma, each.dark) << each.name;
    EXPECT_EQ(judge.SettledAtLevel(), each.settled) << each.name;
  }
}

// A camera held back so far that one frame came after the turn to black
// before the settling's bound: too few to say where it settled, so no
// verdict on the level, and the frames from before the turn never count.
TEST(FlashJudge, AToBlackFlashWithTooFewFramesAfterItIsNotJudgedByItsLevel) {
  FlashJudge judge;
  judge.MeasureLevel(Shade::Dark, 0);
  std::int64_t t = 0;
  // One frame later: its capture time is also the moment it is fed.
  const auto feedNext = [&](double luma) {
    t += FRAME_NS;
    return judge.Feed({luma, t}, t);
  };
  while (feedNext(10) == FlashJudge::State::Watching) {
  }
  judge.TimeFlash(Shade::Light, t);
  while (feedNext(200) == FlashJudge::State::Watching) {
  }
  const std::int64_t shown = t;
  judge.TimeFlash(Shade::Dark, shown);
  EXPECT_EQ(feedNext(200), FlashJudge::State::Watching);
  EXPECT_EQ(feedNext(60), FlashJudge::State::Watching);
  while (judge.Tick(t += 100 * MS) == FlashJudge::State::Watching) {
  }
  ASSERT_TRUE(judge.Outcome().seen);
  EXPECT_EQ(judge.Outcome().settledFrames, 1);
  EXPECT_DOUBLE_EQ(judge.Outcome().settledLuma, 60)
      << "the frame that showed it, not the one before";
  EXPECT_TRUE(judge.SettledAtLevel());
}

// Before any flash: the dark window, watched with no flash. A picture that
// moves by itself as far as the first flash's mark is refused; a still one,
// noise and all, is accepted once the watch is over.
TEST(StillWatch, APictureThatMovesByItselfIsRefusedAStillOneAccepted) {
  struct Case {
    const char* name;
    std::vector<double> lumas;  // a frame every 33 ms from the start
    StillWatch::State state;
    double farthest;
  };
  const Case cases[] = {
      {"still", {40, 40, 40, 40}, StillWatch::State::Still, 40},
      {"noise of a real sensor", {40, 37, 43, 41, 39}, StillWatch::State::Still, 37},
      {"a drift short of the mark", {40, 44, 50, 59, 54}, StillWatch::State::Still, 59},
      {"a band passing", {40, 40, 64, 114, 64, 40}, StillWatch::State::Moved, 64},
      {"darker by as much", {40, 40, 10, 10}, StillWatch::State::Moved, 10},
  };
  for (const Case& each : cases) {
    StillWatch still(40, 20, 1000 * MS, 2000 * MS);
    EXPECT_EQ(still.Feed({200, 999 * MS}, 1000 * MS), StillWatch::State::Watching)
        << each.name << ": a frame from before the watch is not its";
    StillWatch::State state = StillWatch::State::Watching;
    std::int64_t t = 1000 * MS;
    for (const double luma : each.lumas) {
      t += FRAME_NS;
      state = still.Feed({luma, t}, t);
    }
    if (each.state == StillWatch::State::Still) {
      EXPECT_EQ(state, StillWatch::State::Watching) << each.name << ": not before its time";
      state = still.Tick(3000 * MS);
    }
    EXPECT_EQ(state, each.state) << each.name;
    EXPECT_DOUBLE_EQ(still.Farthest(), each.farthest) << each.name;
  }
}

// A flash seen `ms` after it was shown, by a frame captured at 40% of the
// way, arriving at 90% and read at the end.
FlashRecord Seen(int number, double ms, std::optional<std::int64_t> drawNs = std::nullopt) {
  FlashOutcome outcome;
  outcome.seen = true;
  outcome.shownNs = 1000 * MS;
  const auto after = static_cast<std::int64_t>(ms * MS);
  outcome.frame.captureNs = outcome.shownNs + after * 4 / 10;
  outcome.frame.arrivalNs = outcome.shownNs + after * 9 / 10;
  outcome.frame.readNs = outcome.shownNs + after;
  outcome.latencyNs = after * 4 / 10;
  return FlashRecord{number, number % 2 ? Shade::Light : Shade::Dark, outcome, drawNs};
}

FlashRecord Missed(int number) {
  return FlashRecord{number, number % 2 ? Shade::Light : Shade::Dark, {}, std::nullopt};
}

TEST(FlashStages, EachStageRunsFromTheLastMomentKnownAndTheyAddUpToTheWhole) {
  const FlashMoments all{1000 * MS, 1010 * MS, 1030 * MS, 1033 * MS};
  const std::int64_t draw = 2 * MS;
  struct Case {
    const char* name;
    FlashMoments moments;
    std::optional<std::int64_t> drawNs;
    const char* text;
  };
  const Case cases[] = {
      {"every moment", all, draw, "camera 10.0, transport 20.0, wait 3.0, draw 2.0 ms"},
      {"no capture time",
       {all.shownNs, -1, all.arrivalNs, all.readNs},
       draw,
       "camera+transport 30.0 (no capture time), wait 3.0, draw 2.0 ms"},
      {"no arrival time",
       {all.shownNs, all.captureNs, -1, all.readNs},
       draw,
       "camera 10.0, transport+wait 23.0 (no arrival time), draw 2.0 ms"},
      {"neither",
       {all.shownNs, -1, -1, all.readNs},
       draw,
       "camera+transport+wait 33.0 (no capture or arrival time), draw 2.0 ms"},
      {"drawing not measured", all, std::nullopt,
       "camera 10.0, transport 20.0, wait 3.0 ms, draw not measured"},
  };
  for (const Case& each : cases) {
    const StageBounds bounds = BoundsOf(each.moments, each.drawNs);
    const StageTimes times = StagesOf(each.moments, bounds, each.drawNs);
    EXPECT_EQ(StagesText(times.ms, bounds), each.text) << each.name;
    EXPECT_DOUBLE_EQ(times.ms[0] + times.ms[1] + times.ms[2] + times.ms[3], times.totalMs)
        << each.name;
    EXPECT_DOUBLE_EQ(times.totalMs, each.drawNs ? 35.0 : 33.0) << each.name;
  }
}

TEST(ProbeReport, NearestRankPercentilesOfFlashToScreenAndTheMedianOfEachStage) {
  std::vector<FlashRecord> flashes;
  for (int i = 1; i <= 10; ++i) {
    flashes.push_back(Seen(i, 10.0 * (11 - i), 2 * MS));  // read 100 down to 10 ms
  }
  flashes.push_back(Missed(11));
  GlassFigures figures = SummariseFlashes(flashes);
  EXPECT_EQ(figures.flashes, 11);
  EXPECT_EQ(figures.seen, 10);
  EXPECT_DOUBLE_EQ(figures.p50Ms, 52);
  EXPECT_DOUBLE_EQ(figures.p99Ms, 102);
  EXPECT_DOUBLE_EQ(figures.maxMs, 102);
  EXPECT_EQ(ProbeSummary(figures),
            "latency-probe: 11 flashes, 10 seen, glass-to-glass p50=52.0 p99=102.0 max=102.0 ms; "
            "stages p50: camera 20.0, transport 25.0, wait 5.0, draw 2.0 ms");
  // One flash without a capture time: no stage claims one for any of them.
  flashes.push_back(Seen(12, 50, 2 * MS));
  flashes.back().outcome.frame.captureNs = -1;
  figures = SummariseFlashes(flashes);
  EXPECT_FALSE(figures.bounds.capture);
  EXPECT_EQ(ProbeSummary(figures),
            "latency-probe: 12 flashes, 11 seen, glass-to-glass p50=52.0 p99=102.0 max=102.0 ms; "
            "stages p50: camera+transport 45.0 (no capture time), wait 5.0, draw 2.0 ms");
  EXPECT_EQ(ProbeSummary(SummariseFlashes({Missed(1)})), "latency-probe: 1 flashes, 0 seen");
}

TEST(ProbeReport, EachFlashHasItsLine) {
  EXPECT_EQ(FlashLine(Seen(3, 50, 1500000)),
            "latency-probe: flash 3 (to white) seen after 51.5 ms: camera 20.0, transport 25.0, "
            "wait 5.0, draw 1.5 ms");
  EXPECT_EQ(FlashLine(Missed(4)), "latency-probe: flash 4 (to black) missed: not seen within 2 s");
}

TEST(ProbeReport, TheFiguresLineEndsWithTheProbesMedianOnceOneRan) {
  RunFigures figures;
  const std::string before = FormatFiguresLine(figures, false);
  const std::string totalBefore = FormatFiguresLine(figures, true);
  EXPECT_EQ(before.find("glass"), std::string::npos) << "no probe, no key";
  figures.glass = SummariseFlashes({Seen(1, 40), Seen(2, 38.25), Seen(3, 60)});
  EXPECT_EQ(FormatFiguresLine(figures, false), before + " glass_ms=40.0");
  EXPECT_EQ(FormatFiguresLine(figures, true), totalBefore + " glass_ms=40.0");
  figures.glass = SummariseFlashes({Missed(1)});
  EXPECT_EQ(FormatFiguresLine(figures, false), before + " glass_ms=-");
}

// A script can hold the median to a bound once a probe ran: the key is
// known to expect from the start, and has a value once there is one.
TEST(ProbeReport, ExpectTakesTheMedianOnceAProbeRan) {
  std::optional<ScriptCommand> command;
  std::string error;
  ASSERT_TRUE(ParseScriptLine("expect glass_ms < 50", 640, 480, &command, &error)) << error;
  RunFigures figures;
  EXPECT_FALSE(MeetsExpectation(*command, ListFigures(figures, false), &error));
  EXPECT_EQ(error, "expected glass_ms < 50, but the run has no figure glass_ms yet");
  figures.glass = SummariseFlashes({Seen(1, 40), Seen(2, 45)});
  EXPECT_TRUE(MeetsExpectation(*command, ListFigures(figures, false), &error)) << error;
  figures.glass = SummariseFlashes({Seen(1, 60), Seen(2, 70)});
  EXPECT_FALSE(MeetsExpectation(*command, ListFigures(figures, true), &error));
  EXPECT_EQ(error, "expected glass_ms < 50, got 60.0");
}

}  // namespace
}  // namespace launcher
