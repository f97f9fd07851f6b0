// Captures through the control strip: the sentinel fill, the shot, format
// changes during capture, and the P key while the worker runs.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <frame_capture.h>
#include <tool_fixture.h>
#include <yuv_convert.h>

namespace tooltest {
namespace {

constexpr const char* DONE_LINE = "-- Done paint picture \r\n";

class CaptureTest : public ToolTest {
 protected:
  // The smallest frame, 88 x 72, keeps every capture cheap.
  void UseSmallestSize() {
    appState.resolutionIndex = 0;
    appState.width.store(88);
    appState.height.store(72);
  }
};

std::uint16_t ConvertedPixel(const std::vector<BYTE>& frame, int width, int height, int x, int y) {
  std::vector<BYTE> picture(frame.size());
  ConvertYuvToRgb555_Reference(frame.data(), picture.data(), width, height);
  const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 2;
  return static_cast<std::uint16_t>(picture[at] | (picture[at + 1] << 8));
}

TEST_F(CaptureTest, SuccessiveFilledCapturesFillWithTheCountersLowByte) {
  UseSmallestSize();
  ASSERT_TRUE(StartTool());
  std::vector<int> expected;
  for (int capture = 1; capture <= 27; ++capture) {
    expected.push_back((capture * 10) & 0xFF);
  }
  ASSERT_EQ(expected[24], 250);
  ASSERT_EQ(expected[25], 4);
  ASSERT_EQ(expected[26], 14);

  std::vector<int> firstBytes;
  std::vector<int> lastBytes;
  for (int capture = 1; capture <= 27; ++capture) {
    ASSERT_TRUE(PressKey('P'));
  }
  for (const CameraRequest& read : UiRequests()) {
    EXPECT_EQ(read.outputSize, 88u * 72u * 2u);
    firstBytes.push_back(read.firstOutputByte);
    lastBytes.push_back(read.lastOutputByte);
  }
  EXPECT_EQ(firstBytes, expected);
  EXPECT_EQ(lastBytes, expected);
  EXPECT_EQ(appState.fillValue.load(), 270);

  // The driver wrote nothing: the last fill shows, converted as YUV.
  const std::vector<BYTE> fill(88 * 72 * 2, 14);
  const platform::ScreenImage screen = platform::CaptureScreen();
  EXPECT_EQ(screen.At(0, PICTURE_TOP), ConvertedPixel(fill, 88, 72, 0, 0));
  EXPECT_EQ(screen.At(1, PICTURE_TOP), ConvertedPixel(fill, 88, 72, 1, 0));
  EXPECT_EQ(screen.At(87, PICTURE_TOP + 71), ConvertedPixel(fill, 88, 72, 87, 71));
  EXPECT_EQ(debug.Count(DONE_LINE), 0u);
  ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));
}

TEST_F(CaptureTest, FillShowsCopiedInRgb) {
  UseSmallestSize();
  ASSERT_TRUE(StartTool());
  ASSERT_TRUE(Click(IDC_RGB));
  ASSERT_TRUE(PressKey('P'));
  ASSERT_TRUE(PressKey('P'));
  const platform::ScreenImage screen = platform::CaptureScreen();
  EXPECT_EQ(screen.At(0, PICTURE_TOP), 0x1400);
  EXPECT_EQ(screen.At(1, PICTURE_TOP), 0x1414);
  EXPECT_EQ(screen.At(86, PICTURE_TOP + 71), 0x1414);
  EXPECT_EQ(screen.At(87, PICTURE_TOP + 71), 0x0000);
  EXPECT_EQ(debug.Count(DONE_LINE), 2u);
  ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));
}

TEST_F(CaptureTest, ShotReadsWithoutFillPresentsAsYuvAndLeavesYuv) {
  UseSmallestSize();
  std::mt19937 random(5);
  std::vector<BYTE> frame(88 * 72 * 2);
  for (BYTE& byte : frame) {
    byte = static_cast<BYTE>(random());
  }
  camera.SetFrame(frame);
  ASSERT_TRUE(StartTool());
  ASSERT_TRUE(Click(IDC_RGB));
  ASSERT_TRUE(PressKey('P'));  // presented as RGB, fill 10
  ASSERT_TRUE(Click(IDC_SHOT));
  EXPECT_EQ(appState.displayFormat.load(), 0x422u);
  EXPECT_EQ(appState.fillValue.load(), 10);
  EXPECT_EQ(debug.Count(DONE_LINE), 1u);  // the P's frame only

  // The shot's read found the buffer as the P's read left it: no fill before it.
  const std::vector<CameraRequest> requests = UiRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].code, IOCTL_CAMERA_SET_PROPERTY);
  EXPECT_EQ(requests[2].code, IOCTL_CAMERA_READ_FRAME);
  EXPECT_EQ(requests[2].firstOutputByte, frame.front());
  EXPECT_EQ(requests[2].lastOutputByte, frame.back());

  const platform::ScreenImage screen = platform::CaptureScreen();
  for (const POINT at : {POINT{0, 0}, POINT{1, 0}, POINT{40, 33}, POINT{87, 71}}) {
    EXPECT_EQ(screen.At(at.x, PICTURE_TOP + at.y), ConvertedPixel(frame, 88, 72, at.x, at.y))
        << at.x << "," << at.y;
  }

  // Later captures stay YUV and the counter goes on from where it was.
  ASSERT_TRUE(PressKey('P'));
  EXPECT_EQ(debug.Count(DONE_LINE), 1u);
  EXPECT_EQ(UiRequests().back().firstOutputByte, 20);
  ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));
}

TEST_F(CaptureTest, RgbDuringCaptureSwitchesTheWorkersPresentationFromItsNextFrame) {
  UseSmallestSize();
  ASSERT_TRUE(StartTool());
  ASSERT_TRUE(PressKey('C'));
  ASSERT_TRUE(platform::WaitForPresentedFrames(2, WAIT_BOUND_MS));
  // Hold the worker inside a read that began after the gate closed: every
  // frame before it was presented as YUV. The count is taken as the gate
  // closes: a read that arrives after the close is already the held one.
  const std::size_t readsBeforeTheGate = camera.CloseGate();
  ASSERT_TRUE(camera.WaitForReads(readsBeforeTheGate + 1, WAIT_BOUND_MS));
  const std::uint64_t presentedAsYuv = platform::PresentedFrameCount();
  EXPECT_EQ(debug.Count(DONE_LINE), 0u);

  ASSERT_TRUE(Click(IDC_RGB));
  camera.OpenGate();
  ASSERT_TRUE(debug.WaitForCount(DONE_LINE, 2));
  // P waits for the worker to end (and adds one RGB frame of its own), so no
  // frame is in progress when the window closes.
  ASSERT_TRUE(PressKey('P'));
  const std::size_t doneLines = debug.Count(DONE_LINE);
  const std::uint64_t presented = platform::PresentedFrameCount();
  ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));

  // The frame the worker was reading when the format changed, and each after it.
  EXPECT_EQ(doneLines, presented - presentedAsYuv);
  const std::vector<CameraRequest> requests = UiRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(PropertyOf(requests[0]).property, CAMERA_PROP_FORMAT);
  EXPECT_EQ(PropertyOf(requests[0]).value1, CAMERA_FORMAT_RGB);
  EXPECT_FALSE(camera.GateTimedOut());
}

TEST_F(CaptureTest, PWhileTheWorkerRunsStopsItAndCapturesOneFrameOnTheUiThread) {
  UseSmallestSize();
  ASSERT_TRUE(StartTool());
  ASSERT_TRUE(PressKey('C'));
  ASSERT_TRUE(platform::WaitForPresentedFrames(1, WAIT_BOUND_MS));
  ASSERT_TRUE(PressKey('P'));
  EXPECT_EQ(appState.capturing.load(), 0);

  const std::vector<CameraRequest> requests = camera.Requests();
  ASSERT_GE(requests.size(), 2u);
  const CameraRequest& last = requests.back();
  EXPECT_EQ(last.thread, ui.Id());
  EXPECT_EQ(last.code, IOCTL_CAMERA_READ_FRAME);
  EXPECT_EQ(last.readsActiveAtEntry, 0);
  const std::int32_t filled = static_cast<std::int32_t>(requests.size());
  EXPECT_EQ(appState.fillValue.load(), 10 * filled);
  EXPECT_EQ(last.firstOutputByte, (10 * filled) & 0xFF);
  for (std::size_t i = 0; i + 1 < requests.size(); ++i) {
    EXPECT_NE(requests[i].thread, ui.Id());
    EXPECT_LT(requests[i].exitSequence, last.enterSequence);
  }
  // The worker has ended: nothing more arrives from it.
  ASSERT_TRUE(PressKey('A'));
  EXPECT_EQ(camera.ReadCount(), requests.size());
  ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));
}

}  // namespace
}  // namespace tooltest
