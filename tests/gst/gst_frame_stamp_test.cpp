// What the GStreamer camera says of each frame it delivers: the slot's
// stamps for chosen buffers (offsets, times, flags, replacements), then
// real pipelines whose losses and delays are known (a live source thinned
// by identity, a queue that holds every frame back 200 ms).
// The platform's header first: GLib defines TRUE and FALSE as macros only
// where they are not defined yet.
#include <camera_protocol.h>
#include <monotonic_clock.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gst_camera/gst_camera.h"
#include "gst_camera/gst_frame_slot.h"
#include "gst_camera/gst_stream.h"

namespace gst_camera {
namespace {

using namespace std::chrono_literals;
using camera_core::FRAME_TIME_UNKNOWN;
using camera_core::FrameStamp;

constexpr std::int64_t MS = 1'000'000;

class GstFrameStampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(InitializeGstreamer(&error)) << error;
  }
};

// A 4x2 YUY2 buffer as a source would push it.
GstBuffer* TestBuffer(guint64 offset, GstClockTime pts, bool corrupt) {
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 16, nullptr);
  gst_buffer_memset(buffer, 0, 0x80, 16);
  GST_BUFFER_OFFSET(buffer) = offset;
  GST_BUFFER_PTS(buffer) = pts;
  if (corrupt) {
    GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_CORRUPTED);
  }
  return buffer;
}

TEST_F(GstFrameStampTest, SlotStampsTellNumberTimeFlagsAndReplacements) {
  struct Published {
    guint64 offset;
    GstClockTime pts;
    bool corrupt;
  };
  struct Case {
    const char* what;
    std::vector<Published> published;  // before the one read
    const char* caps;
    FrameStamp expected;  // arrivalNs is checked apart
  };
  constexpr GstClockTime BASE = 5 * GST_SECOND;
  const char* caps25 = "video/x-raw,format=YUY2,width=4,height=2,framerate=25/1";
  const char* capsNoRate = "video/x-raw,format=YUY2,width=4,height=2";
  const Case cases[] = {
      {"an offset numbers the frame; its time is running time plus base time",
       {{7, GST_SECOND, false}},
       caps25,
       {7, true, static_cast<std::int64_t>(BASE + GST_SECOND), 0, 0, false, 40 * MS}},
      {"no offset: the slot's own count, which cannot show upstream losses",
       {{GST_BUFFER_OFFSET_NONE, 0, false}, {GST_BUFFER_OFFSET_NONE, 0, false}},
       caps25,
       {1, false, static_cast<std::int64_t>(BASE), 0, 1, false, 40 * MS}},
      {"frames replaced before the read are skipped",
       {{3, 0, false}, {4, 0, false}, {5, 0, false}},
       caps25,
       {5, true, static_cast<std::int64_t>(BASE), 0, 2, false, 40 * MS}},
      {"a flagged buffer is delivered, marked corrupt",
       {{9, 0, true}},
       caps25,
       {9, true, static_cast<std::int64_t>(BASE), 0, 0, true, 40 * MS}},
      {"no time, no frame rate: both unknown",
       {{2, GST_CLOCK_TIME_NONE, false}},
       capsNoRate,
       {2, true, FRAME_TIME_UNKNOWN, 0, 0, false, 0}},
  };
  const std::atomic<bool> notInterrupted{false};
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    FrameSlot slot;
    GstCaps* caps = gst_caps_from_string(each.caps);
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    const std::int64_t before = platform::MonotonicNowNs();
    for (const Published& frame : each.published) {
      GstBuffer* buffer = TestBuffer(frame.offset, frame.pts, frame.corrupt);
      slot.Publish(buffer, caps, FrameCaptureNs(buffer, &segment, BASE));
      gst_buffer_unref(buffer);
    }
    const std::int64_t after = platform::MonotonicNowNs();
    gst_caps_unref(caps);
    std::vector<std::uint8_t> out(16);
    FrameStamp stamp;
    ASSERT_EQ(slot.Read(4, 2, CAMERA_FORMAT_YUV, out.data(), 0ms, notInterrupted, &stamp), 16u);
    EXPECT_EQ(stamp.sequence, each.expected.sequence);
    EXPECT_EQ(stamp.numbered, each.expected.numbered);
    EXPECT_EQ(stamp.captureNs, each.expected.captureNs);
    EXPECT_EQ(stamp.skipped, each.expected.skipped);
    EXPECT_EQ(stamp.corrupt, each.expected.corrupt);
    EXPECT_EQ(stamp.frameDurationNs, each.expected.frameDurationNs);
    EXPECT_GE(stamp.arrivalNs, before);
    EXPECT_LE(stamp.arrivalNs, after);
    // The count of replacements starts again after each read.
    GstBuffer* next = TestBuffer(100, 0, false);
    slot.Publish(next, nullptr, FRAME_TIME_UNKNOWN);
    gst_buffer_unref(next);
    ASSERT_EQ(slot.Read(4, 2, CAMERA_FORMAT_YUV, out.data(), 0ms, notInterrupted, &stamp), 16u);
    EXPECT_EQ(stamp.skipped, 0u);
    EXPECT_EQ(stamp.sequence, 100u);
  }
}

TEST_F(GstFrameStampTest, TimeOutsideTheSegmentIsUnknown) {
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_TIME);
  segment.start = 2 * GST_SECOND;
  GstBuffer* buffer = TestBuffer(0, GST_SECOND, false);
  EXPECT_EQ(FrameCaptureNs(buffer, &segment, 0), FRAME_TIME_UNKNOWN);
  GST_BUFFER_PTS(buffer) = 3 * GST_SECOND;
  EXPECT_EQ(FrameCaptureNs(buffer, &segment, GST_SECOND),
            static_cast<std::int64_t>(2 * GST_SECOND));
  gst_segment_init(&segment, GST_FORMAT_BYTES);
  EXPECT_EQ(FrameCaptureNs(buffer, &segment, 0), FRAME_TIME_UNKNOWN);
  EXPECT_EQ(FrameCaptureNs(buffer, nullptr, 0), FRAME_TIME_UNKNOWN);
  gst_buffer_unref(buffer);
}

struct StreamRun {
  std::vector<FrameStamp> stamps;
  std::int64_t startNs = 0;
  std::int64_t endNs = 0;
};

// `frames` reads of 160x120 YUV from the description, each delivered.
StreamRun ReadStamps(const std::string& description, int frames) {
  StreamRun run;
  StreamSetup setup;
  setup.source = description;
  setup.decode = StreamDecode::WhenNotRaw;
  setup.shownSource = description;
  setup.width = 160;
  setup.height = 120;
  std::string error;
  run.startNs = platform::MonotonicNowNs();
  std::unique_ptr<GstStream> stream = GstStream::Start(setup, nullptr, &error);
  EXPECT_TRUE(stream) << error;
  if (!stream) {
    return run;
  }
  std::vector<std::uint8_t> out(160 * 120 * 2);
  for (int read = 0; read < frames; ++read) {
    FrameStamp stamp;
    const std::size_t written =
        stream->ReadNewest(160, 120, CAMERA_FORMAT_YUV, out.data(), 1000ms, &stamp);
    EXPECT_EQ(written, out.size()) << "read " << read;
    if (written == 0) {
      break;
    }
    run.stamps.push_back(stamp);
  }
  run.endNs = platform::MonotonicNowNs();
  return run;
}

// Frames that the numbers say the source never handed over: the gaps less
// the frames the slot itself replaced.
std::uint64_t LostByNumbers(const std::vector<FrameStamp>& stamps) {
  std::uint64_t lost = 0;
  for (std::size_t i = 1; i < stamps.size(); ++i) {
    EXPECT_GT(stamps[i].sequence, stamps[i - 1].sequence) << "numbers go forward";
    const std::uint64_t gap = stamps[i].sequence - stamps[i - 1].sequence - 1;
    EXPECT_GE(gap, stamps[i].skipped) << "a skipped frame is inside the gap";
    lost += gap - stamps[i].skipped;
  }
  return lost;
}

TEST_F(GstFrameStampTest, LiveSourceLossesAreTheGapsInItsNumbers) {
  struct Case {
    const char* thinning;
    double lowest;  // of the fraction of frames lost
    double highest;
  };
  // identity drops each buffer with the probability given: of 150 frames
  // at 0.1 about 15 go, and fewer than 3 or more than 37 is under one run in
  // a hundred thousand.
  const Case cases[] = {{"", 0.0, 0.0}, {" ! identity drop-probability=0.1", 0.02, 0.25}};
  for (const Case& each : cases) {
    SCOPED_TRACE(each.thinning);
    const StreamRun run =
        ReadStamps("videotestsrc is-live=true ! video/x-raw,width=160,height=120,framerate=100/1" +
                       std::string(each.thinning),
                   150);
    ASSERT_EQ(run.stamps.size(), 150u);
    for (const FrameStamp& stamp : run.stamps) {
      EXPECT_TRUE(stamp.numbered);
      EXPECT_FALSE(stamp.corrupt);
      EXPECT_EQ(stamp.frameDurationNs, 10 * MS);
    }
    const std::uint64_t span = run.stamps.back().sequence - run.stamps.front().sequence + 1;
    const double lost = static_cast<double>(LostByNumbers(run.stamps)) / static_cast<double>(span);
    EXPECT_GE(lost, each.lowest);
    EXPECT_LE(lost, each.highest);
  }
}

// The median of arrival less capture time over a run.
std::int64_t MedianDelayNs(const StreamRun& run) {
  std::vector<std::int64_t> delays;
  for (const FrameStamp& stamp : run.stamps) {
    EXPECT_NE(stamp.captureNs, FRAME_TIME_UNKNOWN);
    // Both on CLOCK_MONOTONIC, within the run.
    EXPECT_GE(stamp.captureNs, run.startNs);
    EXPECT_LE(stamp.captureNs, stamp.arrivalNs);
    EXPECT_LE(stamp.arrivalNs, run.endNs);
    delays.push_back(stamp.arrivalNs - stamp.captureNs);
  }
  if (delays.empty()) {
    return 0;
  }
  std::nth_element(delays.begin(), delays.begin() + static_cast<std::ptrdiff_t>(delays.size() / 2),
                   delays.end());
  return delays[delays.size() / 2];
}

TEST_F(GstFrameStampTest, CaptureTimeShowsADelayAddedAfterTheSource) {
  const std::string source = "videotestsrc is-live=true ! video/x-raw,framerate=50/1";
  const std::int64_t direct = MedianDelayNs(ReadStamps(source, 25));
  const std::int64_t held = MedianDelayNs(
      ReadStamps(source + " ! queue max-size-buffers=0 max-size-bytes=0 max-size-time=0"
                          " min-threshold-time=200000000",
                 25));
  constexpr std::int64_t FRAME = 20 * MS;
  // A live videotestsrc pushes a frame once its time is over, a frame after
  // its time; the queue lets one go once it holds 200 ms of frames counting
  // their durations, a frame short of 200 ms of delay. So the rise is 200 ms
  // less a frame, and the bound leaves half a frame more for a loaded machine.
  EXPECT_LE(direct, FRAME + FRAME / 2) << "a frame straight from the source is a frame late";
  EXPECT_GE(held - direct, 200 * MS - FRAME - FRAME / 2);
  EXPECT_LE(held - direct, 200 * MS + FRAME);
}

// CPU time of the whole process so far: every GStreamer thread included.
std::chrono::microseconds ProcessCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

class IdleReader {
 public:
  explicit IdleReader(const std::string& description) {
    StreamSetup setup;
    setup.source = description;
    setup.decode = StreamDecode::WhenNotRaw;
    setup.shownSource = description;
    setup.width = 320;
    setup.height = 240;
    std::string error;
    stream_ = GstStream::Start(setup, nullptr, &error);
    EXPECT_TRUE(stream_) << error;
  }
  bool Ok() const { return stream_ != nullptr; }
  FrameStamp Read() {
    FrameStamp stamp;
    EXPECT_EQ(stream_->ReadNewest(320, 240, CAMERA_FORMAT_YUV, out_.data(), 1000ms, &stamp),
              out_.size());
    return stamp;
  }

 private:
  std::unique_ptr<GstStream> stream_;
  std::vector<std::uint8_t> out_ = std::vector<std::uint8_t>(320 * 240 * 2);
};

TEST_F(GstFrameStampTest, SourceNotLiveMakesOnlyTheFramesReadAndWaitsWhenIdle) {
  // Unpaced, the source would make thousands of frames a second.
  IdleReader reader("videotestsrc ! video/x-raw,width=320,height=240,framerate=1000/1");
  ASSERT_TRUE(reader.Ok());
  std::uint64_t previous = reader.Read().sequence;
  for (int read = 0; read < 50; ++read) {
    const FrameStamp stamp = reader.Read();
    EXPECT_TRUE(stamp.numbered);
    EXPECT_EQ(stamp.sequence, previous + 1) << "every frame made is read, none skipped";
    EXPECT_EQ(stamp.skipped, 0u);
    previous = stamp.sequence;
  }
  const auto cpuBefore = ProcessCpu();
  // The idle time itself is what is measured: nothing is waited for.
  std::this_thread::sleep_for(5s);
  const auto idleCpu = ProcessCpu() - cpuBefore;
  EXPECT_LT(idleCpu, 100ms) << "an idle reader costs the source nothing";
  const FrameStamp after = reader.Read();
  EXPECT_EQ(after.sequence, previous + 1) << "the source waited for the read";
  EXPECT_EQ(after.skipped, 0u);
  // Pulled by the reads, with a file's times: whoever watches may hold the
  // reads back, and no latency is made of its times.
  EXPECT_TRUE(after.pulled);
  EXPECT_TRUE(after.fileTimes);
  EXPECT_FALSE(after.countsLosses) << "no RTP here";
}

TEST_F(GstFrameStampTest, LiveSourceKeepsOnlyItsNewestFrameForTheNextRead) {
  IdleReader reader("videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=100/1");
  ASSERT_TRUE(reader.Ok());
  const FrameStamp before = reader.Read();
  const auto idle = 300ms;
  const std::int64_t readyAt = platform::MonotonicNowNs() + idle.count() * MS;
  // The idle time is what is measured: the live source runs on meanwhile.
  std::this_thread::sleep_for(idle);
  const FrameStamp after = reader.Read();
  // Within a few frame times of the read (a loaded machine delays frames),
  // not from the start of the idle time.
  EXPECT_GE(after.arrivalNs, readyAt - 50 * MS) << "the newest frame, not an old one";
  EXPECT_GE(after.skipped, 20u);
  EXPECT_EQ(after.sequence - before.sequence - 1, after.skipped) << "skipped, none lost";
  EXPECT_FALSE(after.pulled) << "a live source cannot wait";
  EXPECT_FALSE(after.fileTimes);
}

}  // namespace
}  // namespace gst_camera
