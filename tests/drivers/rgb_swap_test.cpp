// Tests of the 5-5-5 swap into the camera's byte order: the reference on
// worked words, and every kernel against it at every frame size of the tool
// and odd lengths, with guard bytes, into buffers filled with different
// bytes, and in place. Needs nothing but the kernels, so that the aarch64
// build runs it under qemu too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <rgb_swap.h>

namespace camera_core {
namespace {

std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes(count);
  for (std::uint8_t& byte : bytes) {
    byte = static_cast<std::uint8_t>(generator());
  }
  return bytes;
}

TEST(RgbSwapReference, PutsTheHighByteFirstWithItsTopBitClear) {
  // White with libyuv's alpha bit, red, blue, and black without it.
  const std::vector<std::uint8_t> words = {0xFF, 0xFF, 0x00, 0xFC, 0x1F, 0x80, 0x00, 0x00};
  std::vector<std::uint8_t> swapped(words.size(), 0xA5);
  SwapRgb555ToCamera_Reference(words.data(), swapped.data(), words.size() / 2);
  EXPECT_EQ(swapped, (std::vector<std::uint8_t>{0x7F, 0xFF, 0x7C, 0x00, 0x00, 0x1F, 0x00, 0x00}));
}

class RgbSwapVariantTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    const RgbSwapVariant& variant = RGB_SWAP_VARIANTS[GetParam()];
    if (variant.swap == nullptr) {
      GTEST_SKIP() << variant.name << " is not built for this architecture";
    }
    if (!variant.cpuHasIt()) {
      GTEST_SKIP() << "this CPU lacks " << variant.name;
    }
    swap = variant.swap;
  }
  RgbSwapFunction swap = nullptr;
};

constexpr std::size_t GUARD_BYTES = 64;
constexpr std::uint8_t GUARD_BYTE = 0xD7;

TEST_P(RgbSwapVariantTest, MatchesTheReferenceAtEveryLengthAndWritesNothingPastTheEnd) {
  // Rows of the tool's widths and whole frames of its sizes, and lengths
  // around every vector width (8 and 16 words), odd ones among them.
  std::vector<std::size_t> lengths = {88,   160,     176,       320,         352,  640,
                                      1280, 88 * 72, 640 * 480, 1280 * 1024, 1279, 1025};
  for (std::size_t length = 0; length <= 70; ++length) {
    lengths.push_back(length);
  }
  std::uint32_t seed = 11;
  for (const std::size_t pixels : lengths) {
    SCOPED_TRACE(std::to_string(pixels) + " pixels");
    const std::size_t bytes = pixels * 2;
    // Exactly the row's size: AddressSanitizer sees a read past it.
    const std::vector<std::uint8_t> words = RandomBytes(bytes, seed++);
    for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
      std::vector<std::uint8_t> expected(bytes + GUARD_BYTES, fill);
      std::memset(expected.data() + bytes, GUARD_BYTE, GUARD_BYTES);
      SwapRgb555ToCamera_Reference(words.data(), expected.data(), pixels);
      std::vector<std::uint8_t> actual(bytes + GUARD_BYTES, fill);
      std::memset(actual.data() + bytes, GUARD_BYTE, GUARD_BYTES);
      swap(words.data(), actual.data(), pixels);
      ASSERT_EQ(actual, expected) << "fill " << int{fill};
    }
    // In place, as the RGB rows are swapped where libyuv wrote them.
    std::vector<std::uint8_t> inPlace(words);
    inPlace.resize(bytes + GUARD_BYTES, GUARD_BYTE);
    std::vector<std::uint8_t> expected(inPlace);
    SwapRgb555ToCamera_Reference(words.data(), expected.data(), pixels);
    swap(inPlace.data(), inPlace.data(), pixels);
    ASSERT_EQ(inPlace, expected) << "in place";
  }
}

TEST(RgbSwapDispatch, PicksAKernelThisCpuRuns) {
  const RgbSwapVariant& picked = PickRgbSwapVariant();
  ASSERT_NE(picked.swap, nullptr);
  EXPECT_TRUE(picked.cpuHasIt());
  const std::vector<std::uint8_t> words = RandomBytes(1280 * 2, 13);
  std::vector<std::uint8_t> expected(words.size(), 0x11);
  std::vector<std::uint8_t> actual(words.size(), 0x22);
  SwapRgb555ToCamera_Reference(words.data(), expected.data(), 1280);
  SwapRgb555ToCamera(words.data(), actual.data(), 1280);
  EXPECT_EQ(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, RgbSwapVariantTest,
                         ::testing::Range(0, RGB_SWAP_VARIANT_COUNT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(RGB_SWAP_VARIANTS[info.param].name);
                         });

}  // namespace
}  // namespace camera_core
