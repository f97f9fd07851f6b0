// Tests of the YUY2 to camera 5-5-5 rows: every kernel against the oracle
// (libyuv's own row function, then the ARGB packing) for every (Y, U, V) in
// both ranges, and at the tool's widths, across the chunks and at odd
// lengths, with guard bytes after outputs filled with different bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <pixels/yuyv_rgb.h>

namespace pixels {
namespace {

constexpr std::size_t GUARD_BYTES = 64;
constexpr std::uint8_t GUARD_BYTE = 0xD7;

const libyuv::YuvConstants* const MATRICES[] = {&libyuv::kYuvJPEGConstants,
                                                &libyuv::kYuvI601Constants};

class YuyvRgbVariantTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    const YuyvRgbVariant& variant = YUYV_RGB_VARIANTS[GetParam()];
    if (variant.convert == nullptr) {
      GTEST_SKIP() << variant.name << " is not built for this architecture";
    }
    if (!variant.cpuHasIt()) {
      GTEST_SKIP() << "this CPU lacks " << variant.name;
    }
    convert = variant.convert;
  }
  YuyvRgbFunction convert = nullptr;
};

TEST_P(YuyvRgbVariantTest, MatchesTheOracleForEveryYUVInBothRanges) {
  // One row per Y: 65536 pairs (Y, U, Y, V) with every (U, V).
  constexpr std::size_t PAIRS = 65536;
  std::vector<std::uint8_t> row(PAIRS * 4);
  std::vector<std::uint8_t> expected(PAIRS * 4);
  std::vector<std::uint8_t> actual(PAIRS * 4);
  for (const libyuv::YuvConstants* matrix : MATRICES) {
    for (int y = 0; y < 256; ++y) {
      for (std::size_t pair = 0; pair < PAIRS; ++pair) {
        row[4 * pair] = static_cast<std::uint8_t>(y);
        row[4 * pair + 1] = static_cast<std::uint8_t>(pair >> 8);
        row[4 * pair + 2] = static_cast<std::uint8_t>(y);
        row[4 * pair + 3] = static_cast<std::uint8_t>(pair);
      }
      YuyvToCameraRgb_Libyuv(row.data(), expected.data(), matrix, PAIRS * 2);
      convert(row.data(), actual.data(), matrix, PAIRS * 2);
      ASSERT_EQ(actual, expected) << "Y " << y
                                  << (matrix == MATRICES[0] ? " full range" : " limited range");
    }
  }
}

TEST_P(YuyvRgbVariantTest, MatchesTheOracleAtEveryLengthAndWritesNothingPastTheEnd) {
  std::vector<std::size_t> lengths = {88, 160, 176, 320, 352, 640, 1280, 1024, 1026, 2050, 4096};
  for (std::size_t length = 1; length <= 100; ++length) {
    lengths.push_back(length);
  }
  std::mt19937 generator(17);
  for (const std::size_t pixels : lengths) {
    SCOPED_TRACE(std::to_string(pixels) + " pixels");
    // An odd row still holds its last pair whole.
    std::vector<std::uint8_t> row((pixels + pixels % 2) * 2);
    for (std::uint8_t& byte : row) {
      byte = static_cast<std::uint8_t>(generator());
    }
    const std::size_t bytes = pixels * 2;
    for (const libyuv::YuvConstants* matrix : MATRICES) {
      for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
        std::vector<std::uint8_t> expected(bytes + GUARD_BYTES, fill);
        std::memset(expected.data() + bytes, GUARD_BYTE, GUARD_BYTES);
        YuyvToCameraRgb_Libyuv(row.data(), expected.data(), matrix, pixels);
        std::vector<std::uint8_t> actual(bytes + GUARD_BYTES, fill);
        std::memset(actual.data() + bytes, GUARD_BYTE, GUARD_BYTES);
        convert(row.data(), actual.data(), matrix, pixels);
        ASSERT_EQ(actual, expected) << "fill " << int{fill};
      }
    }
  }
}

TEST(YuyvRgbDispatch, PicksAKernelThisCpuRuns) {
  const YuyvRgbVariant& picked = PickYuyvRgbVariant();
  ASSERT_NE(picked.convert, nullptr);
  EXPECT_TRUE(picked.cpuHasIt());
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, YuyvRgbVariantTest,
                         ::testing::Range(0, YUYV_RGB_VARIANT_COUNT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(YUYV_RGB_VARIANTS[info.param].name);
                         });

}  // namespace
}  // namespace pixels
