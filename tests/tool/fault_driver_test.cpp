// The tool against a camera that fails: the sim camera's dropped reads and
// requests the drivers refuse. The tool keeps running, a frame whose read
// delivered nothing shows the fill, and the settings keep their new values.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <app_state.h>
#include <camera_core/camera_drivers.h>
#include <frame_capture.h>
#include <tool_fixture.h>
#include <yuv_convert.h>

namespace tooltest {
namespace {

constexpr int FAULT_DROP_EVERY = 3;
constexpr std::uint64_t FAULT_WORKER_FRAMES = 3 * FAULT_DROP_EVERY;

class DriverFaultTest : public ToolTest {
 protected:
  void TearDown() override {
    ToolTest::TearDown();
    DeactivateCamera();
  }

  // In place of the recording camera, before the tool opens the device.
  void UseSimCamera(int dropEvery) {
    DeactivateCamera();
    camera.Deactivate();
    ASSERT_TRUE(ActivateSimCamera(SimCameraOptions{0, dropEvery}, nullptr));
  }

  // The visible part of the picture, below the control strip.
  static std::vector<std::uint16_t> Picture() {
    const platform::ScreenImage screen = platform::CaptureScreen();
    const int width = std::min(appState.width.load(), screen.width);
    const int height = std::min(appState.height.load(), screen.height - PICTURE_TOP);
    std::vector<std::uint16_t> picture;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        picture.push_back(screen.At(x, PICTURE_TOP + y));
      }
    }
    return picture;
  }

  // What the last fill looks like once presented: in RGB its bytes copied one
  // byte on, in YUV converted (all pixels alike but the first, whose V is 0).
  static std::uint16_t FillPixel() {
    const BYTE fill = static_cast<BYTE>(appState.fillValue.load() & 0xFF);
    if (appState.displayFormat.load() != CAMERA_FORMAT_YUV) {
      return static_cast<std::uint16_t>(fill << 8 | fill);
    }
    const BYTE frame[4] = {fill, fill, fill, fill};
    std::uint16_t pixels[2] = {};
    ConvertYuvToRgb555_Reference(frame, reinterpret_cast<BYTE*>(pixels), 2, 1);
    return pixels[1];
  }

  // Every visible pixel the fill reaches shows it: the read delivered nothing.
  // Pixel 0 never takes the whole fill, nor does the last pixel in RGB,
  // which the copy does not reach.
  static bool PictureShowsTheFill() {
    std::vector<std::uint16_t> picture = Picture();
    const bool rgb = appState.displayFormat.load() != CAMERA_FORMAT_YUV;
    const std::size_t framePixels = static_cast<std::size_t>(appState.width.load()) *
                                    static_cast<std::size_t>(appState.height.load());
    if (rgb && picture.size() == framePixels) {
      picture.pop_back();
    }
    const std::uint16_t fill = FillPixel();
    for (std::size_t at = 1; at < picture.size(); ++at) {
      if (picture[at] != fill) {
        return false;
      }
    }
    return picture.size() > 1;
  }
};

TEST_F(DriverFaultTest, EveryDroppedSimReadShowsTheFillAndTheToolKeepsCapturing) {
  UseSimCamera(FAULT_DROP_EVERY);
  ASSERT_TRUE(StartTool());
  // The smallest size in RGB: six steps down, then the format.
  for (int step = 0; step < 6; ++step) {
    ASSERT_TRUE(PressKey(VK_OEM_2));
  }
  ASSERT_TRUE(Click(IDC_RGB));
  ASSERT_EQ(appState.width.load(), 88);

  // Single captures on the UI thread: the sim drops reads 3, 6, 9, ...
  for (int read = 1; read <= 3 * FAULT_DROP_EVERY; ++read) {
    SCOPED_TRACE(read);
    ASSERT_TRUE(PressKey('P'));
    EXPECT_EQ(PictureShowsTheFill(), read % FAULT_DROP_EVERY == 0);
  }
  // The same in YUV.
  ASSERT_TRUE(Click(IDC_YUV));
  for (int read = 1; read <= FAULT_DROP_EVERY; ++read) {
    SCOPED_TRACE(read);
    ASSERT_TRUE(PressKey('P'));
    EXPECT_EQ(PictureShowsTheFill(), read % FAULT_DROP_EVERY == 0);
  }

  // The worker goes on through its dropped reads.
  const platform::LiveObjectCounts counts = platform::GetLiveObjectCounts();
  const std::uint64_t presented = platform::PresentedFrameCount();
  const std::int32_t fillBefore = appState.fillValue.load();
  ASSERT_TRUE(PressKey('C'));
  ASSERT_TRUE(platform::WaitForPresentedFrames(presented + FAULT_WORKER_FRAMES, WAIT_BOUND_MS));
  ASSERT_TRUE(PressKey('S'));
  ASSERT_TRUE(PressKey('P'));  // waits for the worker to leave
  EXPECT_GE(appState.fillValue.load() - fillBefore,
            static_cast<std::int32_t>(FILL_STEP * (FAULT_WORKER_FRAMES + 1)));
  EXPECT_EQ(platform::GetLiveObjectCounts(), counts);
  EXPECT_EQ(CloseAndJoin(), std::optional<int>(0));
  EXPECT_EQ(platform::GetLiveObjectCounts(), platform::LiveObjectCounts{});
}

struct RequestFaultCase {
  const char* name;
  std::function<bool(DWORD)> refuse;
  std::vector<int> buttons;  // clicked in order, then P
  std::vector<UINT> keys;    // pressed after the buttons
  std::int32_t width;        // the program state afterwards
  std::int32_t height;
  std::uint32_t resolutionIndex;
  DWORD displayFormat;
  bool showsFill;  // what the P frame shows
};

std::function<bool(DWORD)> RefuseOnly(DWORD refused) {
  return [refused](DWORD code) { return code == refused; };
}

TEST_F(DriverFaultTest, RefusedRequestsKeepTheNewSettingsAndTheToolRunning) {
  const RequestFaultCase cases[] = {
      // Reads refused: the fill shows, whatever the settings.
      {"reads",
       RefuseOnly(IOCTL_CAMERA_READ_FRAME),
       {IDC_RGB},
       {VK_OEM_2},
       640,
       480,
       5,
       CAMERA_FORMAT_RGB,
       true},
      // The size never reaches the camera, which still sends 1280x1024 frames
      // and so refuses the smaller reads: the fill shows.
      {"size settings",
       RefuseOnly(IOCTL_CAMERA_SET_PROPERTY),
       {},
       {VK_OEM_2},
       640,
       480,
       5,
       CAMERA_FORMAT_YUV,
       true},
      {"size applies",
       RefuseOnly(IOCTL_CAMERA_APPLY),
       {},
       {VK_OEM_2},
       640,
       480,
       5,
       CAMERA_FORMAT_YUV,
       true},
      // The format never reaches the camera: its YUV frame is shown as RGB.
      {"format settings",
       RefuseOnly(IOCTL_CAMERA_SET_PROPERTY),
       {IDC_RGB},
       {},
       1280,
       1024,
       6,
       CAMERA_FORMAT_RGB,
       false},
      {"every request",
       [](DWORD) { return true; },
       {IDC_RGB, IDC_MINUS},
       {VK_OEM_2},
       352,
       288,
       4,
       CAMERA_FORMAT_RGB,
       true},
  };
  for (const RequestFaultCase& each : cases) {
    SCOPED_TRACE(each.name);
    ResetAll();
    UseSimCamera(0);
    ASSERT_TRUE(StartTool());
    SetCameraRequestFault(each.refuse);
    for (int button : each.buttons) {
      ASSERT_TRUE(Click(button));
    }
    for (UINT key : each.keys) {
      ASSERT_TRUE(PressKey(key));
    }
    ASSERT_TRUE(PressKey('P'));
    EXPECT_EQ(appState.width.load(), each.width);
    EXPECT_EQ(appState.height.load(), each.height);
    EXPECT_EQ(appState.resolutionIndex, each.resolutionIndex);
    EXPECT_EQ(appState.displayFormat.load(), each.displayFormat);
    EXPECT_EQ(PictureShowsTheFill(), each.showsFill);

    // Capturing goes on through the refusals, and stops when told.
    const platform::LiveObjectCounts counts = platform::GetLiveObjectCounts();
    const std::uint64_t presented = platform::PresentedFrameCount();
    ASSERT_TRUE(PressKey('C'));
    ASSERT_TRUE(platform::WaitForPresentedFrames(presented + FAULT_DROP_EVERY, WAIT_BOUND_MS));
    ASSERT_TRUE(Click(IDC_STOP));
    ASSERT_TRUE(PressKey('P'));
    EXPECT_EQ(PictureShowsTheFill(), each.showsFill);
    EXPECT_EQ(platform::GetLiveObjectCounts(), counts);
    EXPECT_EQ(CloseAndJoin(), std::optional<int>(0));
    EXPECT_EQ(platform::GetLiveObjectCounts(), platform::LiveObjectCounts{});
    DeactivateCamera();
  }
}

}  // namespace
}  // namespace tooltest
