// Reads cut short at the program's end: a read waiting for a paced frame
// ends at once, refused as aborted, and counts as no read, no empty read
// and no loss; later reads of that instance are refused alike, and an
// instance opened afterwards reads as usual.
#include <chrono>
#include <cstdint>
#include <optional>

#include "camera_core/camera_figures.h"
#include "camera_core/frame_accounting.h"
#include "camera_test_support.h"
#include "read_cut_short_support.h"

namespace cameratest {
namespace {

constexpr Size SMALL{88, 72};
constexpr std::int64_t SECOND_NS = 1'000'000'000;

// The stamp of the latest frame delivered.
class StampWatch final : public DeliveredFrameObserver {
 public:
  void OnFrameDelivered(const DeliveredFrame& frame) noexcept override {
    latest_.store(frame.stamp.captureNs);
  }
  std::int64_t LatestCaptureNs() const { return latest_.load(); }

 private:
  std::atomic<std::int64_t> latest_{camera_core::FRAME_TIME_UNKNOWN};
};

class ReadCutShortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    DeactivateCamera();
    ASSERT_TRUE(AddDeliveredFrameObserver(&watch));
  }
  void TearDown() override {
    RemoveDeliveredFrameObserver(&watch);
    DeactivateCamera();
    platform::ResetPlatform();
  }
  StampWatch watch;
};

TEST_F(ReadCutShortTest, ReadWaitingForAPacedFrameEndsAtOnceAndCountsNothing) {
  std::string error;
  // One frame a second: the read after the first waits a whole second for
  // its frame, on the sensor's own clock.
  ASSERT_TRUE(ActivateSimCamera({.framesPerSecond = 1}, &error)) << error;
  const HANDLE camera = OpenCamera();
  ASSERT_NE(camera, INVALID_HANDLE_VALUE);
  Configure(camera, SMALL, CAMERA_FORMAT_YUV);
  GuardedBuffer first(SMALL.FrameBytes());
  ASSERT_EQ(ReadFrame(camera, first).bytesReturned, SMALL.FrameBytes());
  // Frame 0 is due at the sensor's start; frame 1 a period later.
  const std::int64_t nextDueNs = watch.LatestCaptureNs() + SECOND_NS;

  GuardedBuffer waiting(SMALL.FrameBytes());
  // It does not wait for the frame: it ends before the frame is due.
  if (!CutShortAWaitingRead(camera, waiting, nextDueNs)) {
    GTEST_SKIP() << "the machine took a whole frame period to reach the cut";
  }

  ExpectOneDeliveredReadAndNothingElse();

  // The instance stays cut short: its next read is refused at once.
  GuardedBuffer later(SMALL.FrameBytes());
  const ReadResult refused = ReadFrame(camera, later);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, ERROR_OPERATION_ABORTED);
  EXPECT_TRUE(later.UntouchedFrom(0));
  EXPECT_LT(NowNs(), nextDueNs);
  ExpectOneDeliveredReadAndNothingElse();
  CloseHandle(camera);

  // An instance opened afterwards reads as usual.
  const HANDLE reopened = OpenCamera();
  ASSERT_NE(reopened, INVALID_HANDLE_VALUE);
  Configure(reopened, SMALL, CAMERA_FORMAT_YUV);
  GuardedBuffer again(SMALL.FrameBytes());
  const ReadResult delivered = ReadFrame(reopened, again);
  EXPECT_TRUE(delivered.ok);
  EXPECT_EQ(delivered.bytesReturned, SMALL.FrameBytes());
  EXPECT_EQ(ReadCameraFigures().delivered, 2u);
  CloseHandle(reopened);
}

// A sensor slow to start holds the first read after a start for its
// start-up time; the cut ends that wait too.
TEST_F(ReadCutShortTest, SlowStartingSensorsWaitEndsAtOnce) {
  constexpr int STARTUP_MS = 20000;
  std::string error;
  ASSERT_TRUE(ActivateSimCamera({.framesPerSecond = 0, .startupMs = STARTUP_MS}, &error)) << error;
  const HANDLE camera = OpenCamera();
  ASSERT_NE(camera, INVALID_HANDLE_VALUE);
  Configure(camera, SMALL, CAMERA_FORMAT_YUV);
  const std::int64_t startNs = NowNs();
  GuardedBuffer waiting(SMALL.FrameBytes());
  ReadOnThread read(camera, waiting);
  ASSERT_TRUE(read.WaitUntilAsleep(CUT_TEST_BOUND));
  CutShortCameraReads();
  const ReadResult result = read.Join();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, ERROR_OPERATION_ABORTED);
  EXPECT_TRUE(waiting.UntouchedFrom(0));
  EXPECT_LT(read.EndedNs(), startNs + std::int64_t{STARTUP_MS} * 1'000'000);
  const CameraFigures figures = ReadCameraFigures();
  EXPECT_EQ(figures.reads, 0u);
  EXPECT_EQ(ReadFrameAccounting().lost, 0u);
  CloseHandle(camera);
}

// Whatever the camera, a read after the cut is refused and counted nowhere.
TEST_F(ReadCutShortTest, EveryCameraRefusesReadsAfterTheCut) {
  const struct {
    const char* name;
    bool (*activate)(std::string*);
  } cameras[] = {
      {"null", [](std::string* error) { return ActivateNullCamera(error); }},
      {"sim unpaced",
       [](std::string* error) { return ActivateSimCamera({.framesPerSecond = 0}, error); }},
      {"sim dropping every read",
       [](std::string* error) {
         return ActivateSimCamera({.framesPerSecond = 0, .dropEvery = 1}, error);
       }},
  };
  for (const auto& kind : cameras) {
    SCOPED_TRACE(kind.name);
    std::string error;
    ASSERT_TRUE(kind.activate(&error)) << error;
    const HANDLE camera = OpenCamera();
    ASSERT_NE(camera, INVALID_HANDLE_VALUE);
    Configure(camera, SMALL, CAMERA_FORMAT_YUV);
    CutShortCameraReads();
    GuardedBuffer buffer(SMALL.FrameBytes());
    const ReadResult result = ReadFrame(camera, buffer);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, ERROR_OPERATION_ABORTED);
    EXPECT_TRUE(buffer.UntouchedFrom(0));
    EXPECT_EQ(ReadCameraFigures().reads, 0u);
    CloseHandle(camera);
  }
}

}  // namespace
}  // namespace cameratest
