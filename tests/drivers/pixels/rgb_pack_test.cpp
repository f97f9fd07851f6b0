// Tests of the ARGB to camera 5-5-5 packing: the reference on worked pixels,
// every kernel against it for every channel value and at every row width and
// frame size of the tool and odd lengths, with guard bytes, into buffers
// filled with different bytes. Needs nothing but the kernels, so that the
// aarch64 build runs it under qemu too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <pixels/rgb_pack.h>

namespace pixels {
namespace {

std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes(count);
  for (std::uint8_t& byte : bytes) {
    byte = static_cast<std::uint8_t>(generator());
  }
  return bytes;
}

TEST(RgbPackReference, GivesTheHighByteFirstWithItsTopBitClear) {
  // B G R x: white (x set), red, green, blue, and the lowest bits of each
  // channel, which the five-bit words drop.
  const std::vector<std::uint8_t> argb = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF,
                                          0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00,
                                          0x00, 0x80, 0x07, 0x07, 0x07, 0xFF};
  std::vector<std::uint8_t> words(argb.size() / 2, 0xA5);
  PackArgbToCameraRgb_Reference(argb.data(), words.data(), argb.size() / 4);
  EXPECT_EQ(words, (std::vector<std::uint8_t>{0x7F, 0xFF, 0x7C, 0x00, 0x03, 0xE0, 0x00, 0x1F, 0x00,
                                              0x00}));
}

class RgbPackVariantTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    const RgbPackVariant& variant = RGB_PACK_VARIANTS[GetParam()];
    if (variant.pack == nullptr) {
      GTEST_SKIP() << variant.name << " is not built for this architecture";
    }
    if (!variant.cpuHasIt()) {
      GTEST_SKIP() << "this CPU lacks " << variant.name;
    }
    pack = variant.pack;
  }
  RgbPackFunction pack = nullptr;
};

constexpr std::size_t GUARD_BYTES = 64;
constexpr std::uint8_t GUARD_BYTE = 0xD7;

TEST_P(RgbPackVariantTest, PacksEveryValueOfEveryChannel) {
  // Pixel v has every channel and its fourth byte at v, then at 255 - v
  // with the channels rotated: each value in each place.
  std::vector<std::uint8_t> argb;
  for (int value = 0; value < 256; ++value) {
    const auto v = static_cast<std::uint8_t>(value);
    const auto w = static_cast<std::uint8_t>(255 - value);
    argb.insert(argb.end(), {v, w, v, w, w, v, w, v, v, v, w, w});
  }
  const std::size_t pixels = argb.size() / 4;
  std::vector<std::uint8_t> expected(pixels * 2, 0x11);
  std::vector<std::uint8_t> actual(pixels * 2, 0x22);
  PackArgbToCameraRgb_Reference(argb.data(), expected.data(), pixels);
  pack(argb.data(), actual.data(), pixels);
  EXPECT_EQ(actual, expected);
}

TEST_P(RgbPackVariantTest, MatchesTheReferenceAtEveryLengthAndWritesNothingPastTheEnd) {
  // Rows of the tool's widths and whole frames of its sizes, and lengths
  // around every vector width (8, 16 and 32 pixels), odd ones among them.
  std::vector<std::size_t> lengths = {88,      160,       176,         320,  352,  640, 1280,
                                      88 * 72, 640 * 480, 1280 * 1024, 1279, 1025, 1024};
  for (std::size_t length = 0; length <= 100; ++length) {
    lengths.push_back(length);
  }
  std::uint32_t seed = 11;
  for (const std::size_t pixels : lengths) {
    SCOPED_TRACE(std::to_string(pixels) + " pixels");
    // Exactly the row's size: AddressSanitizer sees a read past it.
    const std::vector<std::uint8_t> argb = RandomBytes(pixels * 4, seed++);
    const std::size_t bytes = pixels * 2;
    for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
      std::vector<std::uint8_t> expected(bytes + GUARD_BYTES, fill);
      std::memset(expected.data() + bytes, GUARD_BYTE, GUARD_BYTES);
      PackArgbToCameraRgb_Reference(argb.data(), expected.data(), pixels);
      std::vector<std::uint8_t> actual(bytes + GUARD_BYTES, fill);
      std::memset(actual.data() + bytes, GUARD_BYTE, GUARD_BYTES);
      pack(argb.data(), actual.data(), pixels);
      ASSERT_EQ(actual, expected) << "fill " << int{fill};
    }
  }
}

TEST(RgbPackDispatch, PicksAKernelThisCpuRuns) {
  const RgbPackVariant& picked = PickRgbPackVariant();
  ASSERT_NE(picked.pack, nullptr);
  EXPECT_TRUE(picked.cpuHasIt());
  const std::vector<std::uint8_t> argb = RandomBytes(1280 * 4, 13);
  std::vector<std::uint8_t> expected(1280 * 2, 0x11);
  std::vector<std::uint8_t> actual(1280 * 2, 0x22);
  PackArgbToCameraRgb_Reference(argb.data(), expected.data(), 1280);
  PackArgbToCameraRgb(argb.data(), actual.data(), 1280);
  EXPECT_EQ(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, RgbPackVariantTest,
                         ::testing::Range(0, RGB_PACK_VARIANT_COUNT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(RGB_PACK_VARIANTS[info.param].name);
                         });

}  // namespace
}  // namespace pixels
