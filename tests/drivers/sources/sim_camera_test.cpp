// The simulated sensor's pattern at every frame size of the tool, in both
// formats: size, motion, the same bars in RGB as in YUV, and dropped reads.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "camera_test_support.h"

namespace cameratest {
namespace {

constexpr Size TOOL_SIZES[] = {{88, 72},   {160, 120}, {176, 144},  {320, 240},
                               {352, 288}, {640, 480}, {1280, 1024}};

struct Colour {
  int red;  // 5-bit channels
  int green;
  int blue;
};

// The plain conversion, per pixel pair with the pair's own chroma:
// R = Y + 1.37 (V - 128), G = Y - 0.33 (U - 128) - 0.70 (V - 128),
// B = Y + 1.73 (U - 128).
Colour FromYuv(int y, int u, int v) {
  const auto channel = [](double value) {
    return std::clamp(static_cast<int>(value + 0.5), 0, 255) >> 3;
  };
  return {channel(y + 1.37 * (v - 128)), channel(y - 0.33 * (u - 128) - 0.70 * (v - 128)),
          channel(y + 1.73 * (u - 128))};
}

std::vector<Colour> DecodeYuv(const std::vector<BYTE>& frame) {
  std::vector<Colour> pixels;
  for (std::size_t pair = 0; pair + 3 < frame.size(); pair += 4) {
    pixels.push_back(FromYuv(frame[pair], frame[pair + 1], frame[pair + 3]));
    pixels.push_back(FromYuv(frame[pair + 2], frame[pair + 1], frame[pair + 3]));
  }
  return pixels;
}

// 5-5-5 words, high byte first.
std::vector<Colour> DecodeRgb(const std::vector<BYTE>& frame) {
  std::vector<Colour> pixels;
  for (std::size_t at = 0; at + 1 < frame.size(); at += 2) {
    const unsigned word = (unsigned{frame[at]} << 8) | frame[at + 1];
    pixels.push_back({static_cast<int>((word >> 10) & 31), static_cast<int>((word >> 5) & 31),
                      static_cast<int>(word & 31)});
  }
  return pixels;
}

class SimCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    DeactivateCamera();
  }
  void TearDown() override {
    DeactivateCamera();
    platform::ResetPlatform();
  }

  static void Activate(int dropEvery = 0) {
    std::string error;
    ASSERT_TRUE(ActivateSimCamera({.framesPerSecond = 0, .dropEvery = dropEvery}, &error)) << error;
  }

  // The first frame of a fresh instance at that size and format.
  static std::vector<BYTE> FirstFrame(Size size, DWORD format) {
    const HANDLE camera = OpenCamera();
    EXPECT_NE(camera, INVALID_HANDLE_VALUE);
    Configure(camera, size, format);
    GuardedBuffer output(size.FrameBytes());
    const ReadResult read = ReadFrame(camera, output);
    EXPECT_TRUE(read.ok);
    EXPECT_TRUE(output.GuardIntact());
    CloseHandle(camera);
    return output.Contents(size.FrameBytes());
  }
};

TEST_F(SimCameraTest, EverySizeAndFormatGivesWholeMovingFrames) {
  Activate();
  for (const Size size : TOOL_SIZES) {
    for (const DWORD format : {CAMERA_FORMAT_YUV, CAMERA_FORMAT_RGB}) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " format " +
                   std::to_string(format));
      const HANDLE camera = OpenCamera();
      ASSERT_NE(camera, INVALID_HANDLE_VALUE);
      Configure(camera, size, format);
      // Offered the largest buffer, as the tool does: one frame, no more.
      GuardedBuffer first(CAMERA_MAX_FRAME_BYTES);
      GuardedBuffer second(CAMERA_MAX_FRAME_BYTES);
      const ReadResult firstRead = ReadFrame(camera, first);
      const ReadResult secondRead = ReadFrame(camera, second);
      ASSERT_TRUE(firstRead.ok);
      ASSERT_TRUE(secondRead.ok);
      EXPECT_EQ(firstRead.bytesReturned, size.FrameBytes());
      EXPECT_TRUE(first.UntouchedFrom(size.FrameBytes()));
      EXPECT_TRUE(second.UntouchedFrom(size.FrameBytes()));

      const std::vector<BYTE> a = first.Contents(size.FrameBytes());
      const std::vector<BYTE> b = second.Contents(size.FrameBytes());
      EXPECT_NE(a, b) << "consecutive frames differ";
      // The second frame is the first moved by whole rows, so YUV pairs
      // never straddle a row.
      const std::size_t rowBytes = std::size_t{size.width} * 2;
      bool shifted = false;
      for (std::size_t shift = 1; shift < size.height && !shifted; ++shift) {
        shifted = true;
        for (std::size_t row = 0; row < size.height && shifted; ++row) {
          const std::size_t from = (row + shift) % size.height;
          shifted = std::equal(b.begin() + row * rowBytes, b.begin() + (row + 1) * rowBytes,
                               a.begin() + from * rowBytes);
        }
      }
      EXPECT_TRUE(shifted);
      EXPECT_TRUE(CloseHandle(camera));
    }
  }
}

// The shift, in whole rows, that turns `from` into `to` (each row of `to` is
// row (row + shift) mod height of `from`), or none.
std::optional<std::size_t> RowShift(const std::vector<BYTE>& from, const std::vector<BYTE>& to,
                                    Size size) {
  const std::size_t rowBytes = std::size_t{size.width} * 2;
  for (std::size_t shift = 0; shift < size.height; ++shift) {
    bool matches = true;
    for (std::size_t row = 0; row < size.height && matches; ++row) {
      const std::size_t source = (row + shift) % size.height;
      matches = std::equal(to.begin() + row * rowBytes, to.begin() + (row + 1) * rowBytes,
                           from.begin() + source * rowBytes);
    }
    if (matches) {
      return shift;
    }
  }
  return std::nullopt;
}

// Frame after frame the pattern moves on by whole rows and comes round past
// its bottom edge, each frame the first one moved, whatever row it starts at.
TEST_F(SimCameraTest, FramesGoOnMovingRoundThePatternByWholeRows) {
  constexpr int FRAMES = 40;  // more than one turn at either size
  const struct {
    Size size;
    DWORD format;
  } cases[] = {{{1280, 1024}, CAMERA_FORMAT_YUV}, {{88, 72}, CAMERA_FORMAT_RGB}};
  Activate();
  for (const auto& shown : cases) {
    SCOPED_TRACE(std::to_string(shown.size.width) + "x" + std::to_string(shown.size.height));
    const HANDLE camera = OpenCamera();
    ASSERT_NE(camera, INVALID_HANDLE_VALUE);
    Configure(camera, shown.size, shown.format);
    GuardedBuffer output(shown.size.FrameBytes());
    ASSERT_TRUE(ReadFrame(camera, output).ok);
    const std::vector<BYTE> first = output.Contents(shown.size.FrameBytes());
    std::size_t previousShift = 0;
    int turns = 0;
    for (int frame = 1; frame < FRAMES; ++frame) {
      SCOPED_TRACE(frame);
      ASSERT_TRUE(ReadFrame(camera, output).ok);
      ASSERT_TRUE(output.GuardIntact());
      const std::optional<std::size_t> shift =
          RowShift(first, output.Contents(shown.size.FrameBytes()), shown.size);
      ASSERT_TRUE(shift.has_value()) << "not the first frame moved by whole rows";
      if (*shift < previousShift) {
        ++turns;
      }
      previousShift = *shift;
    }
    EXPECT_GE(turns, 1) << "the pattern came round past its bottom edge";
    EXPECT_TRUE(CloseHandle(camera));
  }
}

TEST_F(SimCameraTest, RgbShowsTheSameBarsAsYuv) {
  Activate();
  for (const Size size : TOOL_SIZES) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const std::vector<Colour> yuv = DecodeYuv(FirstFrame(size, CAMERA_FORMAT_YUV));
    const std::vector<Colour> rgb = DecodeRgb(FirstFrame(size, CAMERA_FORMAT_RGB));
    ASSERT_EQ(yuv.size(), rgb.size());
    std::size_t different = 0;
    for (std::size_t i = 0; i < rgb.size(); ++i) {
      const bool close = std::abs(yuv[i].red - rgb[i].red) <= 1 &&
                         std::abs(yuv[i].green - rgb[i].green) <= 1 &&
                         std::abs(yuv[i].blue - rgb[i].blue) <= 1;
      if (!close && different++ < 5) {
        ADD_FAILURE() << "pixel " << i % size.width << "," << i / size.width << ": YUV gives "
                      << yuv[i].red << "/" << yuv[i].green << "/" << yuv[i].blue << ", RGB "
                      << rgb[i].red << "/" << rgb[i].green << "/" << rgb[i].blue;
      }
    }
    EXPECT_EQ(different, 0u);

    // The bottom row of the first frame crosses the eight bars: white,
    // yellow, cyan, green, magenta, red, blue, black (channel lit or not).
    constexpr bool BARS[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                                 {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    const std::size_t bottom = std::size_t{size.height - 1} * size.width;
    for (int bar = 0; bar < 8; ++bar) {
      SCOPED_TRACE(bar);
      const Colour centre = rgb[bottom + (2 * bar + 1) * size.width / 16];
      const int channels[3] = {centre.red, centre.green, centre.blue};
      for (int c = 0; c < 3; ++c) {
        if (BARS[bar][c]) {
          EXPECT_GE(channels[c], 16);
        } else {
          EXPECT_LE(channels[c], 1);
        }
      }
    }
  }
}

TEST_F(SimCameraTest, YuvPairsCarryFineDetailInLumaOnly) {
  // Somewhere in every frame neighbouring pixels differ in luma while their
  // pair's chroma is neutral: a converter that swaps Y and chroma bytes
  // turns that into colour at once.
  Activate();
  const Size size{320, 240};
  const std::vector<BYTE> frame = FirstFrame(size, CAMERA_FORMAT_YUV);
  std::size_t stripePairs = 0;
  for (std::size_t pair = 0; pair + 3 < frame.size(); pair += 4) {
    if (frame[pair] < 16 && frame[pair + 2] > 240 && frame[pair + 1] == 128 &&
        frame[pair + 3] == 128) {
      ++stripePairs;
    }
  }
  EXPECT_GE(stripePairs, std::size_t{size.width / 2} * 2)
      << "at least two rows of one-pixel stripes";
}

constexpr Size SMALLEST{88, 72};

TEST_F(SimCameraTest, EveryNthReadDeliversNothing) {
  Activate(3);
  const HANDLE camera = OpenCamera();
  ASSERT_NE(camera, INVALID_HANDLE_VALUE);
  Configure(camera, SMALLEST, CAMERA_FORMAT_YUV);
  const bool delivered[] = {true, true, false, true, true, false, true};
  for (std::size_t i = 0; i < std::size(delivered); ++i) {
    SCOPED_TRACE(i);
    GuardedBuffer output(SMALLEST.FrameBytes());
    const ReadResult read = ReadFrame(camera, output);
    EXPECT_TRUE(read.ok) << "a dropped read still reports success";
    EXPECT_EQ(read.bytesReturned, delivered[i] ? SMALLEST.FrameBytes() : 0u);
    EXPECT_EQ(output.UntouchedFrom(0), !delivered[i]);
  }
  EXPECT_TRUE(CloseHandle(camera));
}

TEST_F(SimCameraTest, RefusesNegativeOptions) {
  const SimCameraOptions bad[] = {{.framesPerSecond = -1, .dropEvery = 0},
                                  {.framesPerSecond = 30, .dropEvery = -2}};
  for (const SimCameraOptions& options : bad) {
    std::string error;
    EXPECT_FALSE(ActivateSimCamera(options, &error));
    EXPECT_EQ(error.rfind("sim camera: ", 0), 0u) << error;
    EXPECT_EQ(OpenCamera(), INVALID_HANDLE_VALUE) << "nothing was registered";
  }
}

TEST_F(SimCameraTest, PacedCameraStillDeliversEveryFrame) {
  std::string error;
  ASSERT_TRUE(ActivateSimCamera({.framesPerSecond = 200, .dropEvery = 0}, &error)) << error;
  const HANDLE camera = OpenCamera();
  ASSERT_NE(camera, INVALID_HANDLE_VALUE);
  Configure(camera, SMALLEST, CAMERA_FORMAT_RGB);
  for (int i = 0; i < 3; ++i) {
    GuardedBuffer output(SMALLEST.FrameBytes());
    const ReadResult read = ReadFrame(camera, output);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.bytesReturned, SMALLEST.FrameBytes());
  }
  EXPECT_TRUE(CloseHandle(camera));
}

}  // namespace
}  // namespace cameratest
