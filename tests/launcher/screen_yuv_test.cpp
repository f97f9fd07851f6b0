// Tests of the screen to 4:2:0 planes kernels: the reference on worked
// pixels, every kernel against it for every 5-5-5 value and on random
// pictures at odd widths and heights, with guard bytes, into planes filled
// with different bytes. Needs nothing but the kernels, so that the aarch64
// build runs it under qemu too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "encoders/screen_yuv.h"

namespace launcher {
namespace {

constexpr std::size_t GUARD_BYTES = 64;
constexpr std::uint8_t GUARD_BYTE = 0xD7;

// The three planes of a picture in one buffer, each followed by guard bytes.
struct Planes {
  Planes(int width, int height, std::uint8_t fill)
      : luma(static_cast<std::size_t>(width) * height),
        chroma(static_cast<std::size_t>(ScreenChromaWidth(width)) * ScreenChromaHeight(height)),
        bytes(luma + 2 * chroma + 3 * GUARD_BYTES, fill) {
    std::memset(Y() + luma, GUARD_BYTE, GUARD_BYTES);
    std::memset(Cb() + chroma, GUARD_BYTE, GUARD_BYTES);
    std::memset(Cr() + chroma, GUARD_BYTE, GUARD_BYTES);
  }
  std::uint8_t* Y() { return bytes.data(); }
  std::uint8_t* Cb() { return Y() + luma + GUARD_BYTES; }
  std::uint8_t* Cr() { return Cb() + chroma + GUARD_BYTES; }
  std::size_t luma, chroma;
  std::vector<std::uint8_t> bytes;
};

std::vector<std::uint16_t> RandomScreen(std::size_t count, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint16_t> pixels(count);
  for (std::uint16_t& pixel : pixels) {
    pixel = static_cast<std::uint16_t>(generator());  // the unused top bit too
  }
  return pixels;
}

TEST(ScreenYuvReference, GivesFullRangeLumaAndChromaOfEachBlocksMean) {
  // One 2x2 block each: white, black, pure red, and a block of red and blue
  // pixels, then a last column of an odd width (pure green).
  const std::uint16_t red = 0x7C00, green = 0x03E0, blue = 0x001F;
  const std::vector<std::uint16_t> top = {0x7FFF, 0x7FFF, 0, 0, red, red, red, blue, green};
  const std::vector<std::uint16_t> bottom = {0x7FFF, 0x7FFF, 0, 0, red, red, blue, red, green};
  Planes planes(9, 2, 0xA5);
  ScreenRowsToYuv420_Reference(top.data(), bottom.data(), 9, planes.Y(), planes.Y() + 9,
                               planes.Cb(), planes.Cr());
  // Luma: (77 R + 150 G + 29 B + 128) >> 8; red 77, blue 29, green 149.
  EXPECT_EQ(std::vector<std::uint8_t>(planes.Y(), planes.Y() + 9),
            (std::vector<std::uint8_t>{255, 255, 0, 0, 77, 77, 77, 29, 149}));
  EXPECT_EQ(std::vector<std::uint8_t>(planes.Y() + 9, planes.Y() + 18),
            (std::vector<std::uint8_t>{255, 255, 0, 0, 77, 77, 29, 77, 149}));
  // Chroma of the means: grey is 128; red gives Cb (0x8080 - 43 * 255) >> 8
  // = 85 and Cr (127 * 255 + 0x8080) >> 8 = 255; half red, half blue (the
  // mean 128, 0, 128) gives 170 and 182; green 44 and 21.
  EXPECT_EQ(std::vector<std::uint8_t>(planes.Cb(), planes.Cb() + 5),
            (std::vector<std::uint8_t>{128, 128, 85, 170, 44}));
  EXPECT_EQ(std::vector<std::uint8_t>(planes.Cr(), planes.Cr() + 5),
            (std::vector<std::uint8_t>{128, 128, 255, 182, 21}));
}

class ScreenYuvVariantTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    const ScreenYuvVariant& variant = SCREEN_YUV_VARIANTS[GetParam()];
    if (variant.convert == nullptr) {
      GTEST_SKIP() << variant.name << " is not built for this architecture";
    }
    if (!variant.cpuHasIt()) {
      GTEST_SKIP() << "this CPU lacks " << variant.name;
    }
    convert = variant.convert;
  }

  // The picture through the reference and through the kernel, into planes
  // filled with different bytes: the same planes, and no guard byte touched.
  void ExpectSameAsReference(const std::vector<std::uint16_t>& pixels, int width, int height) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    Planes expected(width, height, 0x00);
    ScreenToYuv420(pixels.data(), width, height, expected.Y(), expected.Cb(), expected.Cr(),
                   ScreenRowsToYuv420_Reference);
    Planes actual(width, height, 0xFF);
    ScreenToYuv420(pixels.data(), width, height, actual.Y(), actual.Cb(), actual.Cr(), convert);
    ASSERT_EQ(actual.bytes, expected.bytes);
  }
  ScreenYuvFunction convert = nullptr;
};

TEST_P(ScreenYuvVariantTest, ConvertsEveryScreenValue) {
  // All 2^15 values, once in order (each block of four neighbours) and once
  // shuffled (each value against unrelated ones in its block), as a picture
  // 256 wide; with the top bit set in the second half, which is ignored.
  std::vector<std::uint16_t> pixels(2 * 32768);
  for (std::size_t value = 0; value < 32768; ++value) {
    pixels[value] = static_cast<std::uint16_t>(value);
    pixels[32768 + value] = static_cast<std::uint16_t>(value | 0x8000);
  }
  std::shuffle(pixels.begin() + 32768, pixels.end(), std::mt19937(5));
  ExpectSameAsReference(pixels, 256, 256);
}

TEST_P(ScreenYuvVariantTest, MatchesTheReferenceAtOddSizesAndWritesNothingPastTheEnd) {
  // The tool's frame sizes and widths around every vector width (16, 32 and 64
  // pixels), odd ones among them, at odd and even heights.
  std::vector<std::pair<int, int>> sizes = {{88, 72},   {160, 120}, {176, 144},   {320, 240},
                                            {352, 288}, {640, 480}, {1280, 1024}, {1279, 1023},
                                            {1281, 3},  {1025, 1}};
  for (int width = 1; width <= 140; ++width) {
    sizes.emplace_back(width, 1 + width % 4);
  }
  std::uint32_t seed = 17;
  for (const auto& [width, height] : sizes) {
    // Exactly the picture's size: AddressSanitizer sees a read past it.
    ExpectSameAsReference(RandomScreen(static_cast<std::size_t>(width) * height, seed++), width,
                          height);
  }
}

TEST(ScreenYuvDispatch, PicksAKernelThisCpuRuns) {
  const ScreenYuvVariant& picked = PickScreenYuvVariant();
  ASSERT_NE(picked.convert, nullptr);
  EXPECT_TRUE(picked.cpuHasIt());
  const std::vector<std::uint16_t> pixels = RandomScreen(1280 * 2, 13);
  Planes expected(1280, 2, 0x11);
  Planes actual(1280, 2, 0x22);
  ScreenToYuv420(pixels.data(), 1280, 2, expected.Y(), expected.Cb(), expected.Cr(),
                 ScreenRowsToYuv420_Reference);
  ScreenToYuv420(pixels.data(), 1280, 2, actual.Y(), actual.Cb(), actual.Cr());
  EXPECT_EQ(actual.bytes, expected.bytes);
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, ScreenYuvVariantTest,
                         ::testing::Range(0, SCREEN_YUV_VARIANT_COUNT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(SCREEN_YUV_VARIANTS[info.param].name);
                         });

}  // namespace
}  // namespace launcher
