// Tests of the limited-to-full range expansion: the multiply the vector
// kernels use against the tables for every byte, and every kernel against
// the reference for every byte value in both places, at every frame size
// of the tool and odd lengths, with guard bytes, into buffers filled with
// different bytes, and in place. Needs nothing but the kernels, so that the
// aarch64 build runs it under qemu too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <pixels/range_expand.h>
#include <pixels/range_expand_factors.h>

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

TEST(RangeExpandFactors, GiveTheTablesForEveryByte) {
  const RangeTables& tables = LimitedToFullTables();
  for (int value = 0; value < 256; ++value) {
    const auto byte = static_cast<std::uint8_t>(value);
    ASSERT_EQ(ExpandByMultiply(byte, RANGE_LUMA_FACTOR, RANGE_LUMA_FRACTION, RANGE_LUMA_OFFSET),
              tables.luma[value])
        << "luma " << value;
    ASSERT_EQ(
        ExpandByMultiply(byte, RANGE_CHROMA_FACTOR, RANGE_CHROMA_FRACTION, RANGE_CHROMA_OFFSET),
        tables.chroma[value])
        << "chroma " << value;
  }
}

TEST(RangeExpandTables, MapTheEndsOfTheLimitedRangeToTheEndsOfTheFullRange) {
  const RangeTables& tables = LimitedToFullTables();
  EXPECT_EQ(tables.luma[16], 0);
  EXPECT_EQ(tables.luma[235], 255);
  EXPECT_EQ(tables.luma[0], 0);
  EXPECT_EQ(tables.luma[255], 255);
  EXPECT_EQ(tables.chroma[16], 0);
  EXPECT_EQ(tables.chroma[128], 128);
  EXPECT_EQ(tables.chroma[240], 255);
}

TEST(RangeExpandDispatch, PicksAKernelThisCpuRunsAndCopiesLikeTheReference) {
  const RangeExpandVariant& picked = PickRangeExpandVariant();
  ASSERT_NE(picked.expand, nullptr);
  EXPECT_TRUE(picked.cpuHasIt());
  const std::vector<std::uint8_t> frame = RandomBytes(640 * 480 * 2, 5);
  std::vector<std::uint8_t> expected(frame.size(), 0x11);
  std::vector<std::uint8_t> actual(frame.size(), 0x22);
  ExpandLimitedYuyv_Reference(frame.data(), expected.data(), frame.size());
  CopyLimitedYuyvAsFull(frame.data(), actual.data(), frame.size());
  EXPECT_EQ(actual, expected);
}

// ---------------------------------------------------------------------------
// Every kernel, one test instance each.

class RangeExpandVariantTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    const RangeExpandVariant& variant = RANGE_EXPAND_VARIANTS[GetParam()];
    if (variant.expand == nullptr) {
      GTEST_SKIP() << variant.name << " is not built for this architecture";
    }
    if (!variant.cpuHasIt()) {
      GTEST_SKIP() << "this CPU lacks " << variant.name;
    }
    expand = variant.expand;
  }
  RangeExpandFunction expand = nullptr;
};

constexpr std::size_t GUARD_BYTES = 64;
constexpr std::uint8_t GUARD_BYTE = 0xD7;

TEST_P(RangeExpandVariantTest, ExpandsEveryByteValueAsLumaAndAsChroma) {
  // Pairs (v, 255 - v) and then (255 - v, v): every value in both places,
  // at every offset within a vector of any width up to 64 bytes.
  std::vector<std::uint8_t> frame;
  for (int value = 0; value < 256; ++value) {
    frame.push_back(static_cast<std::uint8_t>(value));
    frame.push_back(static_cast<std::uint8_t>(255 - value));
  }
  for (int value = 0; value < 256; ++value) {
    frame.push_back(static_cast<std::uint8_t>(255 - value));
    frame.push_back(static_cast<std::uint8_t>(value));
  }
  std::vector<std::uint8_t> actual(frame.size(), 0x5A);
  expand(frame.data(), actual.data(), frame.size());
  const RangeTables& tables = LimitedToFullTables();
  for (std::size_t at = 0; at < frame.size(); at += 2) {
    ASSERT_EQ(actual[at], tables.luma[frame[at]]) << "luma " << int{frame[at]};
    ASSERT_EQ(actual[at + 1], tables.chroma[frame[at + 1]]) << "chroma " << int{frame[at + 1]};
  }
}

TEST_P(RangeExpandVariantTest, MatchesTheReferenceAtEveryLengthAndWritesNothingPastTheEnd) {
  // The frames of the tool's sizes, and lengths around every vector width
  // (16, 32 and 64 bytes), odd ones among them (their last byte is left).
  std::vector<std::size_t> lengths = {88 * 72 * 2,   160 * 120 * 2, 176 * 144 * 2,  320 * 240 * 2,
                                      352 * 288 * 2, 640 * 480 * 2, 1280 * 1024 * 2};
  for (std::size_t length = 0; length <= 200; ++length) {
    lengths.push_back(length);
  }
  for (const std::size_t length : {255, 256, 257, 1279 * 2 + 1, 1279 * 2}) {
    lengths.push_back(length);
  }
  std::uint32_t seed = 3;
  for (const std::size_t length : lengths) {
    SCOPED_TRACE(std::to_string(length) + " bytes");
    // Exactly the frame's size: AddressSanitizer sees a read past it.
    const std::vector<std::uint8_t> frame = RandomBytes(length, seed++);
    // Two fills: a byte left unwritten differs from the reference in one.
    for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
      std::vector<std::uint8_t> expected(length + GUARD_BYTES, fill);
      std::memset(expected.data() + length, GUARD_BYTE, GUARD_BYTES);
      ExpandLimitedYuyv_Reference(frame.data(), expected.data(), length);
      std::vector<std::uint8_t> actual(length + GUARD_BYTES, fill);
      std::memset(actual.data() + length, GUARD_BYTE, GUARD_BYTES);
      expand(frame.data(), actual.data(), length);
      ASSERT_EQ(actual, expected) << "fill " << int{fill};
    }
    // In place, as the scaled path expands the rows it has just written.
    std::vector<std::uint8_t> inPlace(frame);
    inPlace.resize(length + GUARD_BYTES, GUARD_BYTE);
    std::vector<std::uint8_t> expected(inPlace);
    ExpandLimitedYuyv_Reference(frame.data(), expected.data(), length);
    expand(inPlace.data(), inPlace.data(), length);
    ASSERT_EQ(inPlace, expected) << "in place";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, RangeExpandVariantTest,
                         ::testing::Range(0, RANGE_EXPAND_VARIANT_COUNT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(RANGE_EXPAND_VARIANTS[info.param].name);
                         });

}  // namespace
}  // namespace pixels
