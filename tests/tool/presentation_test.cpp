// Drawing a frame into the main window: where the picture lands, the YUV
// conversion and the RGB copy, dropped frames, and what each frame leaves behind.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <app_state.h>
#include <frame_capture.h>
#include <platform_seams.h>
#include <program_runner.h>
#include <yuv_convert.h>

namespace tooltest {
namespace {

constexpr int SCREEN_WIDTH = 320;
constexpr int SCREEN_HEIGHT = 240;
constexpr const char* DONE_LINE = "-- Done paint picture \r\n";

// The presenters draw into appState.mainWindow from whatever thread calls
// them; here a plain full-screen window of the test's thread stands in.
class PresentationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    ResetAppState();
    platform::CreateScreen(SCREEN_WIDTH, SCREEN_HEIGHT);
    debug.Install();
    WNDCLASSW plain{};
    plain.lpfnWndProc = DefWindowProcW;
    plain.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    plain.lpszClassName = L"PICTURE";
    ASSERT_NE(RegisterClassW(&plain), 0);
    appState.mainWindow =
        CreateWindowExW(0, L"PICTURE", L"picture", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(IsWindow(appState.mainWindow));
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(appState.mainWindow, &rect));
    ASSERT_EQ(rect.left, 0);
    ASSERT_EQ(rect.top, 0);
    countsBefore = platform::GetLiveObjectCounts();
  }

  void TearDown() override {
    platform::ResetPlatform();
    ResetAppState();
  }

  // The size every presentation below is handed, as a capture hands it down.
  void UseSize(int width, int height) {
    frameWidth = width;
    frameHeight = height;
  }

  // Every screen pixel: the picture's where it lands at (0, 25), black elsewhere.
  void ExpectScreenShows(const std::vector<std::uint16_t>& picture, int width, int height) {
    const platform::ScreenImage screen = platform::CaptureScreen();
    ASSERT_EQ(screen.width, SCREEN_WIDTH);
    ASSERT_EQ(screen.height, SCREEN_HEIGHT);
    int wrong = 0;
    for (int y = 0; y < screen.height; ++y) {
      for (int x = 0; x < screen.width; ++x) {
        const int row = y - PICTURE_TOP;
        const bool inside = x < width && row >= 0 && row < height;
        const std::uint16_t expected =
            inside ? picture[static_cast<std::size_t>(row) * width + x] : 0;
        if (screen.At(x, y) != expected && ++wrong <= 5) {
          ADD_FAILURE() << "screen " << x << "," << y << ": 0x" << std::hex << screen.At(x, y)
                        << " instead of 0x" << expected;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  DebugLog debug;
  platform::LiveObjectCounts countsBefore;
  int frameWidth = 0;
  int frameHeight = 0;
};

std::vector<BYTE> RandomFrame(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<BYTE> frame(static_cast<std::size_t>(width) * height * 2);
  for (BYTE& byte : frame) {
    byte = static_cast<BYTE>(random());
  }
  return frame;
}

// The reference conversion, as 16-bit pixels (every width here is even, so
// rows have no padding).
std::vector<std::uint16_t> ConvertedPicture(const std::vector<BYTE>& frame, int width, int height) {
  std::vector<BYTE> bytes(frame.size());
  ConvertYuvToRgb555_Reference(frame.data(), bytes.data(), width, height);
  std::vector<std::uint16_t> picture(frame.size() / 2);
  for (std::size_t i = 0; i < picture.size(); ++i) {
    picture[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return picture;
}

// The RGB copy as its own model: picture byte k + 1 is frame byte k for the
// first width x height x 2 - 3 frame bytes; the other picture bytes stay zero.
std::vector<std::uint16_t> CopiedPicture(const std::vector<BYTE>& frame) {
  std::vector<BYTE> bytes(frame.size(), 0);
  for (std::size_t k = 0; k + 3 < frame.size(); ++k) {
    bytes[k + 1] = frame[k];
  }
  std::vector<std::uint16_t> picture(frame.size() / 2);
  for (std::size_t i = 0; i < picture.size(); ++i) {
    picture[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return picture;
}

struct Size {
  int width;
  int height;
};
// The screen is 320 x 240: the last two pictures do not fit below the strip.
constexpr Size SIZES[] = {{88, 72}, {160, 120}, {176, 144}, {320, 240}, {1280, 1024}};

TEST_F(PresentationTest, YuvFrameShowsConvertedBelowTheStripAndLeavesNothingBehind) {
  for (const Size size : SIZES) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    UseSize(size.width, size.height);
    const std::vector<BYTE> frame = RandomFrame(size.width, size.height, 7);
    const std::uint64_t framesBefore = platform::PresentedFrameCount();
    PresentYuvFrame(frame.data(), frameWidth, frameHeight);
    EXPECT_EQ(platform::PresentedFrameCount(), framesBefore + 1);
    ExpectScreenShows(ConvertedPicture(frame, size.width, size.height), size.width, size.height);
    EXPECT_EQ(platform::GetLiveObjectCounts(), countsBefore);
  }
  EXPECT_TRUE(debug.Lines().empty());
}

TEST_F(PresentationTest, RgbFrameShowsCopiedOneByteOnAndLeavesNothingBehind) {
  for (const Size size : SIZES) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    UseSize(size.width, size.height);
    std::vector<BYTE> frame = RandomFrame(size.width, size.height, 11);
    // The byte that becomes a pixel's high byte keeps bit 15 of the 5-5-5
    // pixel clear.
    for (std::size_t k = 0; k < frame.size(); k += 2) {
      frame[k] &= 0x7F;
    }
    PresentRgbFrame(frame.data(), frameWidth, frameHeight);
    ExpectScreenShows(CopiedPicture(frame), size.width, size.height);
    EXPECT_EQ(platform::GetLiveObjectCounts(), countsBefore);
  }
}

TEST_F(PresentationTest, RgbCopyOfTheFirstBytes) {
  UseSize(88, 72);
  std::vector<BYTE> frame(88 * 72 * 2, 0x55);
  frame[0] = 0x11;
  frame[1] = 0x22;
  frame[2] = 0x33;
  frame[3] = 0x44;
  PresentRgbFrame(frame.data(), frameWidth, frameHeight);
  const platform::ScreenImage screen = platform::CaptureScreen();
  EXPECT_EQ(screen.At(0, PICTURE_TOP), 0x1100);  // only its high byte is written
  EXPECT_EQ(screen.At(1, PICTURE_TOP), 0x3322);
  EXPECT_EQ(screen.At(2, PICTURE_TOP), 0x5544);
  EXPECT_EQ(screen.At(86, PICTURE_TOP + 71), 0x5555);
  EXPECT_EQ(screen.At(87, PICTURE_TOP + 71), 0x0000);  // the copy stops short of the last pixel
}

TEST_F(PresentationTest, DoneLineFollowsEveryRgbPresentationAndNeverAYuvOne) {
  UseSize(88, 72);
  const std::vector<BYTE> frame(88 * 72 * 2, 0x10);
  const struct {
    void (*present)(const BYTE*, std::int32_t, std::int32_t);
    std::size_t linesAfter;
  } steps[] = {{PresentYuvFrame, 0},
               {PresentRgbFrame, 1},
               {PresentRgbFrame, 2},
               {PresentYuvFrame, 2},
               {PresentRgbFrame, 3}};
  for (const auto& step : steps) {
    step.present(frame.data(), frameWidth, frameHeight);
    EXPECT_EQ(debug.Count(DONE_LINE), step.linesAfter);
    EXPECT_EQ(debug.Lines().size(), step.linesAfter);
  }
}

TEST_F(PresentationTest, FailedDrawingCallDropsTheFrameAndReleasesWhatWasAcquired) {
  const platform::Fault faults[] = {platform::Fault::GetDC, platform::Fault::CreateDIBSection,
                                    platform::Fault::CreateCompatibleDC};
  const struct {
    const char* name;
    void (*present)(const BYTE*, std::int32_t, std::int32_t);
  } presenters[] = {{"YUV", PresentYuvFrame}, {"RGB", PresentRgbFrame}};
  UseSize(160, 120);
  const std::vector<BYTE> frame = RandomFrame(160, 120, 3);
  for (const platform::Fault fault : faults) {
    for (const auto& presenter : presenters) {
      SCOPED_TRACE(std::string(presenter.name) + " fault " +
                   std::to_string(static_cast<int>(fault)));
      debug.Clear();
      platform::FailCalls(fault);
      const std::uint64_t versionBefore = platform::ScreenVersion();
      const std::uint64_t framesBefore = platform::PresentedFrameCount();
      presenter.present(frame.data(), frameWidth, frameHeight);
      EXPECT_EQ(platform::ScreenVersion(), versionBefore);
      EXPECT_EQ(platform::PresentedFrameCount(), framesBefore);
      EXPECT_EQ(platform::GetLiveObjectCounts(), countsBefore);
      EXPECT_TRUE(debug.Lines().empty());
      // The fault was for one call: the next frame is drawn.
      presenter.present(frame.data(), frameWidth, frameHeight);
      EXPECT_EQ(platform::PresentedFrameCount(), framesBefore + 1);
      EXPECT_EQ(platform::GetLiveObjectCounts(), countsBefore);
    }
  }
}

TEST_F(PresentationTest, FrameForADestroyedWindowIsDroppedWithNothingLeft) {
  UseSize(88, 72);
  const std::vector<BYTE> frame(88 * 72 * 2, 0x40);
  ASSERT_TRUE(DestroyWindow(appState.mainWindow));
  const platform::LiveObjectCounts counts = platform::GetLiveObjectCounts();
  const std::uint64_t versionBefore = platform::ScreenVersion();
  PresentYuvFrame(frame.data(), frameWidth, frameHeight);
  PresentRgbFrame(frame.data(), frameWidth, frameHeight);
  EXPECT_EQ(platform::ScreenVersion(), versionBefore);
  EXPECT_EQ(platform::GetLiveObjectCounts(), counts);
  EXPECT_TRUE(debug.Lines().empty());
}

}  // namespace
}  // namespace tooltest
