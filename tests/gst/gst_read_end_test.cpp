// The GStreamer camera's reads at a start and at the program's end, by the
// source's own frame numbers and clock: the first read after the stream
// starts takes the frame the source already made, and a read waiting for
// the next frame ends at once when the reads are cut short, counted as no
// read, no empty read and no loss.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "camera_core/camera_figures.h"
#include "camera_core/frame_accounting.h"
#include "gst_test_support.h"
#include "read_cut_short_support.h"

namespace gsttest {
namespace {

using cameratest::GuardedBuffer;
using cameratest::NowNs;
using cameratest::ReadFrame;
using cameratest::ReadResult;

// A frame every five seconds: a read that waited for a frame period would
// be plain from the frames' numbers and times.
constexpr std::int64_t FRAME_PERIOD_NS = 5'000'000'000;

class StampWatch final : public DeliveredFrameObserver {
 public:
  void OnFrameDelivered(const DeliveredFrame& frame) noexcept override {
    sequence_.store(frame.stamp.numbered ? static_cast<std::int64_t>(frame.stamp.sequence) : -1);
    captureNs_.store(frame.stamp.captureNs);
  }
  std::int64_t Sequence() const { return sequence_.load(); }
  std::int64_t CaptureNs() const { return captureNs_.load(); }

 private:
  std::atomic<std::int64_t> sequence_{-1};
  std::atomic<std::int64_t> captureNs_{camera_core::FRAME_TIME_UNKNOWN};
};

class GstReadEndTest : public GstCameraFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    GstCameraFixture::SetUp();
    ASSERT_TRUE(AddDeliveredFrameObserver(&watch));
  }
  void TearDown() override {
    RemoveDeliveredFrameObserver(&watch);
    GstCameraFixture::TearDown();
  }
  StampWatch watch;
};

TEST_P(GstReadEndTest, FirstReadTakesTheMadeFrameAndACutReadEndsAtOnce) {
  // At the size the camera opens with, so nothing is renegotiated.
  OpenGstCamera(std::string("videotestsrc ") + GetParam() + " ! video/x-raw,framerate=1/5");
  GuardedBuffer first(cameratest::OPEN_SIZE.FrameBytes());
  const ReadResult taken = ReadFrame(camera, first);
  const std::int64_t firstEndedNs = NowNs();
  ASSERT_TRUE(taken.ok);
  ASSERT_EQ(taken.bytesReturned, cameratest::OPEN_SIZE.FrameBytes());
  // The source's frame 0, taken before its frame 1 could exist: no frame
  // period was waited.
  EXPECT_EQ(watch.Sequence(), 0);
  ASSERT_NE(watch.CaptureNs(), camera_core::FRAME_TIME_UNKNOWN);
  const std::int64_t nextFrameNs = watch.CaptureNs() + FRAME_PERIOD_NS;
  EXPECT_LT(firstEndedNs, nextFrameNs);

  GuardedBuffer waiting(cameratest::OPEN_SIZE.FrameBytes());
  // It ends before the source's next frame, which it no longer waits for.
  if (!cameratest::CutShortAWaitingRead(camera, waiting, nextFrameNs)) {
    GTEST_SKIP() << "the machine took a whole frame period to reach the cut";
  }
  EXPECT_EQ(watch.Sequence(), 0);
  cameratest::ExpectOneDeliveredReadAndNothingElse();
}

// A live source hands each frame to the slot as it comes; one that is not
// live is pulled by the reads, and its sink holds the next frame to its time.
INSTANTIATE_TEST_SUITE_P(LiveAndPulled, GstReadEndTest,
                         ::testing::Values("is-live=true", "is-live=false"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.index == 0 ? "Live" : "Pulled");
                         });

}  // namespace
}  // namespace gsttest
