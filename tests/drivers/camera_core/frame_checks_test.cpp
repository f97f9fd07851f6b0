// The content checks of delivered frames: the signature and the picture
// figures on frames of known content in both formats, the check region,
// and through the read path repeated, frozen and dark frames, the warm-up,
// starts of capture (a new reading thread), new modes and the sim's faults.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <camera_core/camera_core.h>
#include <camera_core/camera_figures.h>
#include <camera_core/frame_accounting.h>
#include <camera_core/frame_checks.h>
#include <camera_core/frame_signature.h>

#include "camera_test_support.h"

namespace {

using frame_checks::FrameView;
using frame_checks::MeasurePicture;
using frame_checks::PictureRect;
using frame_checks::SignFrame;

constexpr std::uint32_t W = 88;
constexpr std::uint32_t H = 72;
constexpr std::int64_t MS = 1'000'000;

struct Rgb8 {
  int red;
  int green;
  int blue;
};

// Full-range BT.601, as the drivers deliver YUV.
void PutYuv(std::vector<std::uint8_t>& frame, std::uint32_t width, std::uint32_t pair,
            std::uint32_t row, const Rgb8& colour) {
  const double y = 0.299 * colour.red + 0.587 * colour.green + 0.114 * colour.blue;
  const auto clamp = [](double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
  };
  std::uint8_t* at = frame.data() + (std::size_t{row} * width + 2 * pair) * 2;
  at[0] = at[2] = clamp(y);
  at[1] = clamp((colour.blue - y) / 1.772 + 128);
  at[3] = clamp((colour.red - y) / 1.402 + 128);
}

void PutRgb(std::vector<std::uint8_t>& frame, std::uint32_t width, std::uint32_t x,
            std::uint32_t row, const Rgb8& colour) {
  const unsigned word = (static_cast<unsigned>(colour.red >> 3) << 10) |
                        (static_cast<unsigned>(colour.green >> 3) << 5) |
                        static_cast<unsigned>(colour.blue >> 3);
  std::uint8_t* at = frame.data() + (std::size_t{row} * width + x) * 2;
  at[0] = static_cast<std::uint8_t>(word >> 8);
  at[1] = static_cast<std::uint8_t>(word & 0xFF);
}

// A frame of width x height whose pixel (x, y) has colour(x, y).
template <typename Colour>
std::vector<std::uint8_t> Paint(std::uint32_t format, Colour colour, std::uint32_t width = W,
                                std::uint32_t height = H) {
  std::vector<std::uint8_t> frame(std::size_t{width} * height * 2);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      if (format == CAMERA_FORMAT_RGB) {
        PutRgb(frame, width, x, y, colour(x, y));
      } else if (x % 2 == 0) {
        PutYuv(frame, width, x / 2, y, colour(x, y));
      }
    }
  }
  return frame;
}

FrameView View(const std::vector<std::uint8_t>& frame, std::uint32_t format,
               std::uint32_t width = W, std::uint32_t height = H) {
  return {frame.data(), width, height, format};
}

constexpr std::uint32_t FORMATS[] = {CAMERA_FORMAT_YUV, CAMERA_FORMAT_RGB};

TEST(PictureFigures, AKnownColourLeadsInItsOwnChannelOnlyInBothFormats) {
  const Rgb8 colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  for (const std::uint32_t format : FORMATS) {
    for (int which = 0; which < 3; ++which) {
      const Rgb8 colour = colours[which];
      const auto frame = Paint(format, [&](auto, auto) { return colour; });
      const auto figures = MeasurePicture(View(frame, format), {});
      ASSERT_TRUE(figures.known);
      const double shares[] = {figures.redPct, figures.greenPct, figures.bluePct};
      for (int channel = 0; channel < 3; ++channel) {
        if (channel == which) {
          EXPECT_GT(shares[channel], 90) << "format " << format << " colour " << which;
        } else {
          EXPECT_LT(shares[channel], 5) << "format " << format << " colour " << which;
        }
      }
    }
  }
}

TEST(PictureFigures, BlackIsDarkAndClippedLowWhiteClippedHigh) {
  for (const std::uint32_t format : FORMATS) {
    const auto black = Paint(format, [](auto, auto) { return Rgb8{0, 0, 0}; });
    const auto white = Paint(format, [](auto, auto) { return Rgb8{255, 255, 255}; });
    EXPECT_LT(SignFrame(View(black, format)).lumaMean, frame_checks::DARK_LUMA_BELOW);
    EXPECT_GT(SignFrame(View(white, format)).lumaMean, 250);
    const auto low = MeasurePicture(View(black, format), {});
    const auto high = MeasurePicture(View(white, format), {});
    EXPECT_EQ(low.clipLowPct, 100);
    EXPECT_EQ(low.clipHighPct, 0);
    EXPECT_EQ(high.clipHighPct, 100);
    EXPECT_EQ(high.focus, 0);  // a flat field has no gradient
  }
}

TEST(PictureFigures, FocusFallsAsEdgesSoften) {
  // Vertical bars eight pixels wide, their edges ramps of rising width.
  double previous = 1e12;
  for (const int ramp : {1, 2, 4, 8}) {
    const auto frame = Paint(CAMERA_FORMAT_YUV, [ramp](std::uint32_t x, auto) {
      const int phase = static_cast<int>(x % 16);
      const int level = std::clamp((phase < 8 ? phase : 15 - phase) * 255 / ramp, 0, 255);
      return Rgb8{level, level, level};
    });
    const double focus = MeasurePicture(View(frame, CAMERA_FORMAT_YUV), {}).focus;
    EXPECT_LT(focus, previous) << "ramp " << ramp;
    previous = focus;
  }
}

TEST(PictureFigures, TheRegionMeasuresOnlyItsPartOfThePicture) {
  // Black on the left half, white on the right.
  for (const std::uint32_t format : FORMATS) {
    const auto frame = Paint(format, [](std::uint32_t x, auto) {
      return x < W / 2 ? Rgb8{0, 0, 0} : Rgb8{255, 255, 255};
    });
    const FrameView view = View(frame, format);
    EXPECT_NEAR(MeasurePicture(view, {}).lumaMean, 127.5, 2);
    EXPECT_GT(MeasurePicture(view, {W / 2, 0, W / 2, H}).lumaMean, 250);
    EXPECT_LT(MeasurePicture(view, {0, 10, 8, 8}).lumaMean, 1);
    // A region reaching past the frame keeps the part on it.
    EXPECT_GT(MeasurePicture(view, {W - 4, H - 4, 100, 100}).lumaMean, 250);
    EXPECT_FALSE(MeasurePicture(view, {W, 0, 10, 10}).known);
    EXPECT_FALSE(MeasurePicture(view, {0, H, 10, 10}).known);
  }
}

TEST(FrameSignature, EqualFramesShareItAndASampledChangeOrASizeChangesIt) {
  const auto frame = Paint(CAMERA_FORMAT_YUV, [](std::uint32_t x, std::uint32_t y) {
    return Rgb8{static_cast<int>(x * 2), static_cast<int>(y * 3), 40};
  });
  auto copy = frame;
  EXPECT_EQ(SignFrame(View(frame, CAMERA_FORMAT_YUV)).hash,
            SignFrame(View(copy, CAMERA_FORMAT_YUV)).hash);
  // The first sample: pair 0 of row 1, the middle of the first of 32 bands of 72 rows.
  copy[std::size_t{W} * 2] ^= 1;
  EXPECT_NE(SignFrame(View(frame, CAMERA_FORMAT_YUV)).hash,
            SignFrame(View(copy, CAMERA_FORMAT_YUV)).hash);
  EXPECT_NE(SignFrame(View(frame, CAMERA_FORMAT_YUV)).hash,
            SignFrame(View(frame, CAMERA_FORMAT_RGB)).hash);
  EXPECT_NE(SignFrame(View(frame, CAMERA_FORMAT_YUV, W / 2, H * 2)).hash,
            SignFrame(View(frame, CAMERA_FORMAT_YUV)).hash);
}

class FrameChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    SetFrameCheckSettings({});
    ResetCameraFigures();
  }
  void TearDown() override {
    DeactivateCamera();
    SetFrameCheckSettings({});
    ResetCameraFigures();
  }
  static void Deliver(const std::vector<std::uint8_t>& frame, std::int64_t captureNs) {
    camera_core::FrameStamp stamp;
    stamp.captureNs = captureNs;
    camera_core::NoteFrameRead(W, H, CAMERA_FORMAT_YUV, frame.data(), frame.size(), stamp);
  }
};

TEST_F(FrameChecksTest, RepeatsCountAndTheLongestStillPictureIsTimedByTheSourcesClock) {
  const auto a = Paint(CAMERA_FORMAT_YUV, [](auto x, auto) { return Rgb8{int(x), 90, 9}; });
  const auto b = Paint(CAMERA_FORMAT_YUV, [](auto x, auto) { return Rgb8{90, int(x), 9}; });
  // a a a b b a: three repeats; a stood still from 0 to 66 ms, b for 33.
  const std::vector<const std::vector<std::uint8_t>*> frames = {&a, &a, &a, &b, &b, &a};
  for (std::size_t index = 0; index < frames.size(); ++index) {
    Deliver(*frames[index], static_cast<std::int64_t>(index) * 33 * MS + 1000 * MS);
  }
  const FrameHealth health = ReadFrameHealth();
  EXPECT_EQ(health.checked, 6u);
  EXPECT_EQ(health.repeated, 3u);
  EXPECT_DOUBLE_EQ(health.frozenMaxMs, 66);
  EXPECT_EQ(health.dark, 0u);
}

TEST_F(FrameChecksTest, WarmUpFramesAreDeliveredButLeftOutOfTheChecksAndTimings) {
  SetFrameCheckSettings({3, {}});
  const auto black = Paint(CAMERA_FORMAT_YUV, [](auto, auto) { return Rgb8{0, 0, 0}; });
  camera_core::NoteCaptureStart(0);
  for (int index = 0; index < 5; ++index) {
    Deliver(black, index * 33 * MS + 1000 * MS);
  }
  const FrameHealth health = ReadFrameHealth();
  EXPECT_EQ(ReadCameraFigures().delivered, 5u);
  EXPECT_EQ(health.checked, 2u);
  EXPECT_EQ(health.dark, 2u);
  EXPECT_EQ(health.repeated,
            1u);  // the fifth repeats the fourth; the fourth the warm-up is not compared with
  // Only the intervals ending at a checked frame count: frames 3 and 4.
  EXPECT_EQ(ReadFrameAccounting().interval.count, 2u);
  EXPECT_EQ(health.firstFrames, 1u);  // the first frame comes whatever the warm-up
}

// The sim through the read path, unpaced: a new reading thread starts a
// capture, a new format or size is a switch, and the faults show as made.
class SimChecksTest : public FrameChecksTest {
 protected:
  HANDLE Open(const SimCameraOptions& options) {
    EXPECT_TRUE(ActivateSimCamera(options, nullptr));
    const HANDLE camera = cameratest::OpenCamera();
    EXPECT_NE(camera, INVALID_HANDLE_VALUE);
    cameratest::Configure(camera, {W, H}, CAMERA_FORMAT_YUV);
    return camera;
  }
  static void ReadOn(HANDLE camera, int frames) {
    cameratest::GuardedBuffer buffer(cameratest::Size{W, H}.FrameBytes());
    for (int index = 0; index < frames; ++index) {
      ASSERT_TRUE(cameratest::ReadFrame(camera, buffer).ok);
    }
  }
  static void ReadOnNewThread(HANDLE camera, int frames) {
    std::thread reader([&] { ReadOn(camera, frames); });
    reader.join();
  }
};

TEST_F(SimChecksTest, FreezeRepeatsEveryNthFrameAndBlackDarkensIt) {
  const HANDLE camera = Open({0, 0, 0, 5, 7, 0});
  ReadOn(camera, 35);
  const FrameHealth health = ReadFrameHealth();
  // Frames 4, 9, ... 29 repeat the one before (14 repeats the black 13);
  // 6, 13, 20, 27 and 34 are black (34 black, not a repeat of 33).
  EXPECT_EQ(health.dark, 6u);
  EXPECT_EQ(health.repeated, 6u);
  CloseHandle(camera);
}

TEST_F(SimChecksTest, ThePlainSimNeverRepeatsAtAnySizeOrFormat) {
  const HANDLE camera = Open({0, 0, 0, 0, 0, 0});
  ReadOn(camera, 40);
  ASSERT_TRUE(cameratest::SetProperty(camera, CAMERA_PROP_FORMAT, CAMERA_FORMAT_RGB, 0));
  ReadOn(camera, 40);
  EXPECT_EQ(ReadFrameHealth().repeated, 0u);
  EXPECT_EQ(ReadFrameHealth().dark, 0u);
  CloseHandle(camera);
}

TEST_F(SimChecksTest, EachNewReaderIsAStartAndEachNewModeASwitch) {
  const HANDLE camera = Open({0, 0, 0, 0, 0, 30});
  ReadOn(camera, 3);
  ReadOnNewThread(camera, 2);
  ReadOnNewThread(camera, 2);
  FrameHealth health = ReadFrameHealth();
  EXPECT_EQ(health.starts, 3u);
  EXPECT_EQ(health.firstFrames, 3u);
  // The start-up delay is the sensor's, so the first frame waits for it.
  EXPECT_GE(health.firstFrameMs, 30);
  EXPECT_GE(health.firstFrameMaxMs, health.firstFrameMs);
  // Open's own size and format came before any read: one switch so far.
  const std::uint64_t switches = health.switches;
  ASSERT_TRUE(cameratest::SetProperty(camera, CAMERA_PROP_FORMAT, CAMERA_FORMAT_RGB, 0));
  ReadOn(camera, 1);
  // The same format again is no new mode.
  ASSERT_TRUE(cameratest::SetProperty(camera, CAMERA_PROP_FORMAT, CAMERA_FORMAT_RGB, 0));
  ReadOn(camera, 1);
  health = ReadFrameHealth();
  EXPECT_EQ(health.switches, switches + 1);
  // Reading on this thread again, after the others, was a start; the
  // second read on it was not.
  EXPECT_EQ(health.starts, 4u);
  CloseHandle(camera);
}

TEST_F(SimChecksTest, APictureIsMeasuredOnRequestFromTheNextFrame) {
  const HANDLE camera = Open({0, 0, 0, 0, 0, 0});
  ReadOn(camera, 1);
  const std::uint64_t serial = ReadPictureFigures().serial;
  EXPECT_GE(serial, 1u);  // the first checked frame is always measured
  MeasuredPicture picture;
  // Frames keep coming until the measurement is in, however late it asks.
  std::atomic<bool> measured{false};
  std::thread reader([&] {
    while (!measured.load()) {
      ReadOn(camera, 1);
    }
  });
  EXPECT_TRUE(MeasureNextPicture(10000, &picture));
  measured.store(true);
  reader.join();
  EXPECT_GT(picture.serial, serial);
  EXPECT_TRUE(picture.figures.known);
  CloseHandle(camera);
}

}  // namespace
