// The 16-bit arithmetic the vector range-expansion kernels use in place of
// the tables: one multiply, one shift and one subtraction per byte, exact
// for every byte value.
#pragma once

#include <cstdint>

namespace pixels {

// For a byte b of one kind (luma or chroma), with its own FRACTION, FACTOR
// and OFFSET:
//   expanded = clamp(((b x 256 + FRACTION) x FACTOR) >> (16 + SHIFT) - OFFSET, 0, 255)
// The word b x 256 + FRACTION is what interleaving b above a constant byte
// gives; its product's high half is one unsigned 16-bit multiply; the clamp is
// the saturating narrowing back to bytes. FACTOR / 2^15 is the slope
// (255/219 for luma, 255/224 for chroma) and FRACTION places the
// rounding: the values were found by trying every FACTOR near the slope and
// every FRACTION against all 256 table entries, and the tests hold every
// kernel to the tables for every byte.
constexpr int RANGE_EXPAND_SHIFT = 7;
constexpr std::uint16_t RANGE_LUMA_FACTOR = 38155;
constexpr std::uint8_t RANGE_LUMA_FRACTION = 190;
constexpr std::int16_t RANGE_LUMA_OFFSET = 19;
constexpr std::uint16_t RANGE_CHROMA_FACTOR = 37304;
constexpr std::uint8_t RANGE_CHROMA_FRACTION = 176;
constexpr std::int16_t RANGE_CHROMA_OFFSET = 18;

// Each 16-bit lane of a vector holds one byte: even lanes luma, odd lanes
// chroma, as the bytes alternate.
constexpr std::uint16_t RANGE_FRACTIONS = RANGE_CHROMA_FRACTION << 8 | RANGE_LUMA_FRACTION;
constexpr std::uint32_t RANGE_FACTORS =
    std::uint32_t{RANGE_CHROMA_FACTOR} << 16 | RANGE_LUMA_FACTOR;
constexpr std::uint32_t RANGE_OFFSETS =
    std::uint32_t(RANGE_CHROMA_OFFSET) << 16 | std::uint32_t(RANGE_LUMA_OFFSET);

// The formula for one byte, as the vector kernels compute it lane by lane.
constexpr std::uint8_t ExpandByMultiply(std::uint8_t byte, std::uint16_t factor,
                                        std::uint8_t fraction, std::int16_t offset) {
  const std::uint32_t word = std::uint32_t{byte} << 8 | fraction;
  const std::int32_t scaled =
      static_cast<std::int32_t>((word * factor) >> (16 + RANGE_EXPAND_SHIFT));
  const std::int32_t expanded = scaled - offset;
  return static_cast<std::uint8_t>(expanded < 0 ? 0 : (expanded > 255 ? 255 : expanded));
}

}  // namespace pixels
