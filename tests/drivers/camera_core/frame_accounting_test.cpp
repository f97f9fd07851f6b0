// The frame accounting of the camera core: losses by cause from numbers and
// from time gaps, the identity delivered + skipped + lost = span, intervals
// and their percentiles, latency to the picture, the frame events in order,
// and the sim's lost frames through the driver.
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <camera_core/camera_core.h>
#include <camera_core/camera_figures.h>
#include <camera_core/frame_accounting.h>

#include "camera_test_support.h"

namespace {

using camera_core::FRAME_TIME_UNKNOWN;
using camera_core::FrameStamp;

constexpr std::int64_t MS = 1'000'000;
constexpr std::size_t FRAME_BYTES = 88 * 72 * 2;

class FrameAccountingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    ResetCameraFigures();
  }
  void TearDown() override {
    SetFrameEventSink(nullptr);
    DeactivateCamera();
    ResetCameraFigures();
  }

  static void Read(const FrameStamp& stamp, std::size_t written = FRAME_BYTES) {
    camera_core::NoteFrameRead(88, 72, CAMERA_FORMAT_YUV, frame_.data(), written, stamp);
  }
  static FrameStamp Numbered(std::uint64_t sequence, std::int64_t captureNs = FRAME_TIME_UNKNOWN,
                             std::uint32_t skipped = 0) {
    FrameStamp stamp;
    stamp.sequence = sequence;
    stamp.numbered = true;
    stamp.captureNs = captureNs;
    stamp.skipped = skipped;
    return stamp;
  }

  static inline std::vector<std::uint8_t> frame_ = std::vector<std::uint8_t>(FRAME_BYTES);
};

// Every frame event, as the frame log would get it.
class EventLog final : public FrameEventSink {
 public:
  void OnFrameEvent(const FrameEvent& event) noexcept override { events.push_back(event); }
  std::uint64_t Frames(FrameOutcome outcome) const {
    std::uint64_t frames = 0;
    for (const FrameEvent& event : events) {
      frames += event.outcome == outcome ? event.frames : 0;
    }
    return frames;
  }
  std::vector<FrameEvent> events;
};

struct GapCase {
  const char* name;
  std::vector<FrameStamp> stamps;
  std::uint64_t lost;
  std::uint64_t skipped;
  std::uint64_t span;
};

TEST_F(FrameAccountingTest, CountsLossesBySourceAndKeepsTheIdentity) {
  auto unnumbered = [](std::int64_t captureNs, std::uint32_t skipped = 0) {
    FrameStamp stamp;
    stamp.captureNs = captureNs;
    stamp.frameDurationNs = 40 * MS;
    stamp.skipped = skipped;
    return stamp;
  };
  // A source with neither numbers nor a frame rate (an RTP stream's
  // decoded frames, some network cameras).
  auto timed = [](std::int64_t captureNs) {
    FrameStamp stamp;
    stamp.captureNs = captureNs;
    return stamp;
  };
  auto counting = [](std::int64_t captureNs, std::uint32_t lost) {
    FrameStamp stamp;
    stamp.captureNs = captureNs;
    stamp.countsLosses = true;
    stamp.lost = lost;
    return stamp;
  };
  const std::vector<GapCase> cases = {
      {"no gap", {Numbered(0), Numbered(1), Numbered(2)}, 0, 0, 3},
      {"a gap is lost", {Numbered(0), Numbered(4)}, 3, 0, 5},
      {"replaced frames are the newest of a gap", {Numbered(0), Numbered(4, -1, 2)}, 1, 2, 5},
      {"replaced before the first read", {Numbered(7, -1, 3), Numbered(8)}, 0, 3, 5},
      {"a count started again loses nothing", {Numbered(50), Numbered(51), Numbered(0)}, 0, 0, 3},
      {"a jump too far to be one count", {Numbered(0), Numbered(std::uint64_t{1} << 40)}, 0, 0, 2},
      {"unnumbered: regular times",
       {unnumbered(0), unnumbered(40 * MS), unnumbered(80 * MS)},
       0,
       0,
       3},
      {"unnumbered: 1.5 durations is no loss", {unnumbered(0), unnumbered(60 * MS)}, 0, 0, 2},
      {"unnumbered: the frames that fit the gap", {unnumbered(0), unnumbered(160 * MS)}, 3, 0, 5},
      {"unnumbered: less what the driver replaced",
       {unnumbered(0), unnumbered(160 * MS, 1)},
       2,
       1,
       5},
      {"unnumbered without a duration: no loss to tell", {FrameStamp{}, FrameStamp{}}, 0, 0, 2},
      {"without a frame rate: the median of the recent gaps",
       {timed(0), timed(40 * MS), timed(80 * MS), timed(120 * MS), timed(160 * MS),
        timed(320 * MS)},
       3,
       0,
       9},
      {"without a frame rate: too few gaps to tell",
       {timed(0), timed(40 * MS), timed(320 * MS)},
       0,
       0,
       3},
      {"a source that counts its own losses", {counting(0, 0), counting(160 * MS, 2)}, 2, 0, 4},
  };
  for (const GapCase& each : cases) {
    ResetCameraFigures();
    for (const FrameStamp& stamp : each.stamps) {
      Read(stamp);
    }
    const FrameAccounting figures = ReadFrameAccounting();
    EXPECT_EQ(figures.lost, each.lost) << each.name;
    EXPECT_EQ(figures.skipped, each.skipped) << each.name;
    EXPECT_EQ(figures.span, each.span) << each.name;
    EXPECT_EQ(ReadCameraFigures().delivered + figures.skipped + figures.lost, figures.span)
        << each.name;
  }
}

TEST_F(FrameAccountingTest, FlaggedFramesAreDeliveredAndCountedCorrupt) {
  FrameStamp flagged = Numbered(1);
  flagged.corrupt = true;
  Read(Numbered(0));
  Read(flagged);
  Read(Numbered(2));
  EXPECT_EQ(ReadFrameAccounting().corrupt, 1u);
  EXPECT_EQ(ReadCameraFigures().delivered, 3u);
  EXPECT_EQ(ReadFrameAccounting().lost, 0u);
}

TEST_F(FrameAccountingTest, IntervalsComeFromCaptureTimesWithExactPercentilesForARegularCamera) {
  // 30 fps with one frame late by 10 ms.
  std::int64_t capture = 1000 * MS;
  for (int frame = 0; frame < 100; ++frame) {
    Read(Numbered(static_cast<std::uint64_t>(frame), capture + (frame == 50 ? 10 * MS : 0)));
    capture += 33'333'333;
  }
  const FrameTiming interval = ReadFrameAccounting().interval;
  EXPECT_EQ(interval.count, 99u);
  EXPECT_NEAR(interval.meanMs, 33.333, 0.01);
  EXPECT_NEAR(interval.maxMs, 43.333, 0.01);
  EXPECT_NEAR(interval.p50Ms, 33.333, 0.01) << "the bucket's mean, not its middle";
  EXPECT_GT(interval.jitterMs, 1.0);
  EXPECT_LT(interval.jitterMs, 2.0);

  const FrameHistogram histogram = ReadIntervalHistogram();
  std::uint64_t counted = 0;
  for (std::size_t index = 0; index < histogram.counts.size(); ++index) {
    counted += histogram.counts[index];
    if (index > 0) {
      EXPECT_GT(histogram.upperBoundsMs[index], histogram.upperBoundsMs[index - 1]);
    }
  }
  EXPECT_EQ(counted, 99u);
  EXPECT_EQ(histogram.count, 99u);
  EXPECT_GE(histogram.upperBoundsMs.back(), 43.333);
}

TEST_F(FrameAccountingTest, ASourceWithoutCaptureTimesHasNoTimings) {
  Read(Numbered(0));
  Read(Numbered(1));
  NotePictureShown(5 * MS);
  const FrameAccounting figures = ReadFrameAccounting();
  EXPECT_EQ(figures.interval.count, 0u);
  EXPECT_EQ(figures.latency.count, 0u);
  EXPECT_TRUE(ReadIntervalHistogram().counts.empty());
}

TEST_F(FrameAccountingTest, LatencyRunsToTheFirstPictureOfEachFrame) {
  Read(Numbered(0, 100 * MS));
  NotePictureShown(112 * MS);
  NotePictureShown(140 * MS);  // the same frame again: not counted
  Read(Numbered(1, 133 * MS));
  Read(Numbered(2, 166 * MS));  // 1 was never shown
  NotePictureShown(180 * MS);
  const FrameTiming latency = ReadFrameAccounting().latency;
  EXPECT_EQ(latency.count, 2u);
  EXPECT_NEAR(latency.meanMs, 13.0, 0.01);
  EXPECT_NEAR(latency.maxMs, 14.0, 0.01);
}

TEST_F(FrameAccountingTest, EventsComeInFrameOrderWithEachFrameOnce) {
  EventLog log;
  SetFrameEventSink(&log);
  Read(Numbered(0, 100 * MS));
  NotePictureShown(110 * MS);
  Read(FrameStamp{}, 0);           // an empty read
  Read(Numbered(5, 266 * MS, 1));  // 1..3 lost, 4 skipped
  Read(Numbered(6, 300 * MS));     // replaces 5 before it was shown
  SetFrameEventSink(nullptr);      // hands over 6, still waiting
  ASSERT_EQ(log.events.size(), 6u);
  EXPECT_EQ(log.events[0].outcome, FrameOutcome::Delivered);
  EXPECT_EQ(log.events[0].shownNs, 110 * MS);
  EXPECT_EQ(log.events[1].outcome, FrameOutcome::Empty);
  EXPECT_NE(log.events[1].readNs, FRAME_TIME_UNKNOWN);
  EXPECT_EQ(log.events[2].outcome, FrameOutcome::Lost);
  EXPECT_EQ(log.events[2].sequence, 1u);
  EXPECT_EQ(log.events[2].frames, 3u);
  EXPECT_EQ(log.events[3].outcome, FrameOutcome::Skipped);
  EXPECT_EQ(log.events[3].sequence, 4u);
  EXPECT_EQ(log.events[4].sequence, 5u);
  EXPECT_EQ(log.events[4].shownNs, FRAME_TIME_UNKNOWN);
  EXPECT_EQ(log.events[5].sequence, 6u);
  const FrameAccounting figures = ReadFrameAccounting();
  EXPECT_EQ(log.Frames(FrameOutcome::Lost), figures.lost);
  EXPECT_EQ(log.Frames(FrameOutcome::Skipped), figures.skipped);
}

TEST_F(FrameAccountingTest, TheSeriesKeepsItsSizeOverALongRun) {
  // An hour at 30 fps of intervals, one point each 10 ms at first.
  std::int64_t capture = 0;
  for (int frame = 0; frame < 30 * 3600; ++frame) {
    Read(Numbered(static_cast<std::uint64_t>(frame), capture));
    capture += 33'333'333;
  }
  const std::vector<FrameSeriesPoint> series = ReadFrameSeries();
  ASSERT_FALSE(series.empty());
  EXPECT_LE(series.size(), static_cast<std::size_t>(FRAME_SERIES_POINTS));
  EXPECT_GE(series.back().startNs + series.back().spanNs, capture - 33'333'333);
  std::uint64_t intervals = 0;
  for (const FrameSeriesPoint& point : series) {
    intervals += point.intervals;
    if (point.intervals > 0) {
      EXPECT_NEAR(point.intervalMinMs, 33.333, 0.01);
      EXPECT_NEAR(point.intervalMaxMs, 33.333, 0.01);
    }
  }
  EXPECT_EQ(intervals, 30u * 3600 - 1);
}

// A source whose clock jumps by years: the figures stay finite and bounded.
TEST_F(FrameAccountingTest, AClockThatJumpsKeepsTheFiguresBounded) {
  Read(Numbered(0, 1000 * MS));
  Read(Numbered(1, std::int64_t{4} << 60));
  Read(Numbered(2, (std::int64_t{4} << 60) + 33 * MS));
  NotePictureShown(std::int64_t{5} << 60);
  const FrameAccounting figures = ReadFrameAccounting();
  EXPECT_EQ(figures.interval.count, 2u);
  EXPECT_TRUE(std::isfinite(figures.interval.jitterMs));
  EXPECT_LE(figures.interval.maxMs, 67200.0);
  EXPECT_LE(ReadFrameSeries().size(), static_cast<std::size_t>(FRAME_SERIES_POINTS));
}

// Readers on several threads, pictures and figures read on others: every
// read is counted once and the figures always add up.
TEST_F(FrameAccountingTest, ConcurrentReadsPicturesAndReadersAgree) {
  constexpr int READERS = 4;
  constexpr int READS = 5000;
  std::atomic<bool> done{false};
  std::atomic<bool> agreed{true};
  std::vector<std::thread> threads;
  for (int reader = 0; reader < READERS; ++reader) {
    threads.emplace_back([] {
      for (int read = 0; read < READS; ++read) {
        FrameStamp stamp;
        stamp.captureNs = read * MS;
        // Four readers' times interleave: the stamps say no frame went
        // missing, so only the counts are at stake.
        stamp.countsLosses = true;
        Read(stamp, read % 10 == 0 ? 0 : FRAME_BYTES);
      }
    });
  }
  std::thread pictures([&done] {
    for (std::int64_t picture = 0; !done.load(); ++picture) {
      NotePictureShown(picture * MS);
    }
  });
  std::thread figures([&done, &agreed] {
    while (!done.load()) {
      const CameraFigures camera = ReadCameraFigures();
      const FrameAccounting accounting = ReadFrameAccounting();
      if (camera.reads != camera.delivered + camera.empty || accounting.span < camera.delivered) {
        // The span is read after the reads: it can only have grown.
        agreed.store(false);
      }
    }
  });
  for (std::thread& thread : threads) {
    thread.join();
  }
  done.store(true);
  pictures.join();
  figures.join();
  EXPECT_TRUE(agreed.load());
  const CameraFigures camera = ReadCameraFigures();
  EXPECT_EQ(camera.delivered, READERS * READS * 9u / 10);
  EXPECT_EQ(camera.empty, READERS * READS / 10u);
  EXPECT_EQ(ReadFrameAccounting().span, camera.delivered);
}

// A file's times are no moments of capture: its frames have intervals but
// no latency, however late their pictures come.
TEST_F(FrameAccountingTest, AFilesTimesMakeNoLatency) {
  for (std::uint64_t frame = 0; frame < 3; ++frame) {
    FrameStamp stamp = Numbered(frame, static_cast<std::int64_t>(frame) * 40 * MS);
    stamp.pulled = true;
    stamp.fileTimes = true;
    Read(stamp);
    NotePictureShown(static_cast<std::int64_t>(frame) * 500 * MS + 1000 * MS);
  }
  const FrameAccounting figures = ReadFrameAccounting();
  EXPECT_EQ(figures.latency.count, 0u);
  EXPECT_EQ(figures.interval.count, 2u);
  EXPECT_EQ(figures.pictured, 3u);
}

// A new reading thread is a new start of capture: the pause before it is no
// interval, and the time capture ran leaves it out.
TEST_F(FrameAccountingTest, APauseBetweenTwoReadingThreadsIsNoInterval) {
  constexpr std::int64_t FRAME = 33'333'333;
  std::int64_t capture = 1000 * MS;
  std::uint64_t number = 0;
  const auto run = [&](int frames) {
    camera_core::NoteReadBegins();
    for (int frame = 0; frame < frames; ++frame) {
      Read(Numbered(number++, capture));
      capture += FRAME;
    }
  };
  std::thread(run, 30).join();
  capture += 1500 * MS;  // capture stopped for 1.5 s, the sensor went on
  number += 45;
  std::thread(run, 30).join();
  const FrameAccounting figures = ReadFrameAccounting();
  EXPECT_EQ(figures.interval.count, 58u);
  EXPECT_NEAR(figures.interval.maxMs, 33.3, 0.1);
  EXPECT_NEAR(figures.interval.p99Ms, 33.3, 2.0);
  EXPECT_EQ(figures.skipped + figures.lost, 45u);
  EXPECT_GT(figures.readerThread, 0);
}

// The sim read by a viewer that falls behind now and then: every frame the
// sensor made is delivered, skipped or lost, and a lost frame's time slot
// stays empty, as on a real sensor.
TEST_F(FrameAccountingTest, APacedSimReadByASlowViewerAccountsForEveryFrame) {
  std::string error;
  ASSERT_TRUE(ActivateSimCamera({30, 0, 5}, &error)) << error;
  EventLog log;
  SetFrameEventSink(&log);
  HANDLE camera = cameratest::OpenCamera();
  ASSERT_NE(camera, INVALID_HANDLE_VALUE);
  cameratest::Configure(camera, {88, 72}, CAMERA_FORMAT_YUV);
  std::vector<BYTE> buffer(FRAME_BYTES);
  for (int read = 0; read < 40; ++read) {
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(camera, IOCTL_CAMERA_READ_FRAME, nullptr, 0, buffer.data(),
                                static_cast<DWORD>(buffer.size()), &returned, nullptr));
    if (read % 10 == 5) {
      // The viewer is held up for some frames' time (by the host, a slow
      // picture): not a wait for anything.
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
  }
  CloseHandle(camera);
  SetFrameEventSink(nullptr);
  const FrameAccounting figures = ReadFrameAccounting();
  EXPECT_EQ(ReadCameraFigures().delivered, 40u);
  EXPECT_GT(figures.skipped, 0u);
  EXPECT_GT(figures.lost, 0u);
  EXPECT_EQ(40 + figures.skipped + figures.lost, figures.span);
  // The sensor's own clock: frame n was captured n frame times after frame
  // 0, whatever the reads did, so a lost frame's slot stays empty.
  const FrameEvent* first = nullptr;
  for (const FrameEvent& event : log.events) {
    if (event.outcome != FrameOutcome::Delivered) {
      continue;
    }
    if (!first) {
      first = &event;
      continue;
    }
    const double frames = static_cast<double>(event.sequence - first->sequence);
    EXPECT_NEAR(static_cast<double>(event.captureNs - first->captureNs), frames * 1e9 / 30, 1000)
        << "frame " << event.sequence;
  }
  EXPECT_GE(figures.interval.maxMs, 66.0) << "a lost frame leaves a two-frame step";
}

// The sim through the driver: losing every fifth frame leaves exactly the
// gaps it made, whatever else the reads do.
TEST_F(FrameAccountingTest, TheSimLosesEveryNthFrameBeforeTheDriverSeesIt) {
  std::string error;
  ASSERT_TRUE(ActivateSimCamera({0, 0, 5}, &error)) << error;
  EventLog log;
  SetFrameEventSink(&log);
  HANDLE camera = cameratest::OpenCamera();
  ASSERT_NE(camera, INVALID_HANDLE_VALUE);
  cameratest::Configure(camera, {88, 72}, CAMERA_FORMAT_YUV);
  std::vector<BYTE> buffer(FRAME_BYTES);
  for (int read = 0; read < 300; ++read) {
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(camera, IOCTL_CAMERA_READ_FRAME, nullptr, 0, buffer.data(),
                                static_cast<DWORD>(buffer.size()), &returned, nullptr));
  }
  CloseHandle(camera);
  SetFrameEventSink(nullptr);
  const FrameAccounting figures = ReadFrameAccounting();
  EXPECT_EQ(ReadCameraFigures().delivered, 300u);
  // 300 seen of every 4 in 5 made: numbers 0..374, the last one seen.
  EXPECT_EQ(figures.span, 375u - 1);
  EXPECT_EQ(figures.lost, figures.span / 5);
  EXPECT_EQ(figures.skipped, 0u);
  EXPECT_EQ(300 + figures.skipped + figures.lost, figures.span);
  for (const FrameEvent& event : log.events) {
    if (event.outcome == FrameOutcome::Lost) {
      EXPECT_EQ(event.frames, 1u);
      EXPECT_EQ((event.sequence + 1) % 5, 0u) << event.sequence;
    }
  }
  // Unpaced, the sim stamps each frame as it is asked for it.
  EXPECT_EQ(figures.interval.count, 299u);
}

TEST_F(FrameAccountingTest, TheSimRefusesALossOfEveryFrame) {
  std::string error;
  EXPECT_FALSE(ActivateSimCamera({0, 0, 1}, &error));
  EXPECT_NE(error.find("loss interval"), std::string::npos) << error;
  EXPECT_FALSE(ActivateSimCamera({0, 0, -2}, &error));
}

// A source faster than the reads: the driver replaced frames, and says how
// many with each frame it hands over.
class FastSource final : public camera_core::FrameSource {
 public:
  std::size_t Fill(const camera_core::FrameRequest& request, std::uint8_t* out,
                   FrameStamp* stamp) const override {
    stamp->sequence = request.sequence * 3;
    stamp->numbered = true;
    stamp->skipped = request.sequence == 0 ? 0 : 2;
    stamp->corrupt = request.sequence == 4;
    std::fill(out, out + std::size_t{request.width} * request.height * 2, 0x80);
    return std::size_t{request.width} * request.height * 2;
  }
};

TEST_F(FrameAccountingTest, TheDriverCountsWhatAFastSourceHadReplacedAndWhatItFlagged) {
  std::string error;
  ASSERT_TRUE(camera_core::ActivateCameraSource(std::make_shared<FastSource>(), {}, &error))
      << error;
  HANDLE camera = cameratest::OpenCamera();
  cameratest::Configure(camera, {88, 72}, CAMERA_FORMAT_YUV);
  std::vector<BYTE> buffer(FRAME_BYTES);
  for (int read = 0; read < 10; ++read) {
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(camera, IOCTL_CAMERA_READ_FRAME, nullptr, 0, buffer.data(),
                                static_cast<DWORD>(buffer.size()), &returned, nullptr));
  }
  CloseHandle(camera);
  const FrameAccounting figures = ReadFrameAccounting();
  EXPECT_EQ(figures.skipped, 18u);
  EXPECT_EQ(figures.lost, 0u);
  EXPECT_EQ(figures.corrupt, 1u);
  EXPECT_EQ(figures.span, 28u);
}

}  // namespace
