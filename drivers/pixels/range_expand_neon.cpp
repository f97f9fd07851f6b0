// The NEON range-expansion kernel for aarch64: 32 bytes a step, split into
// luma and chroma as they load, with the 16-bit multiply of
// range_expand_factors.h.
#include "range_expand.h"

#if defined(__aarch64__)

#include <arm_neon.h>

#include "range_expand_factors.h"

namespace pixels {
namespace {

// Eight bytes of one kind: the word byte x 256 + fraction, the high half of
// its product, shifted, less the offset, narrowed back with saturation.
inline uint8x8_t ExpandHalfNeon(uint8x8_t bytes, uint16x8_t fraction, uint16x4_t factor,
                                int16x8_t offset) {
  const uint16x8_t word = vorrq_u16(vshll_n_u8(bytes, 8), fraction);
  const uint16x8_t high = vcombine_u16(vshrn_n_u32(vmull_u16(vget_low_u16(word), factor), 16),
                                       vshrn_n_u32(vmull_u16(vget_high_u16(word), factor), 16));
  const int16x8_t scaled = vreinterpretq_s16_u16(vshrq_n_u16(high, RANGE_EXPAND_SHIFT));
  return vqmovun_s16(vsubq_s16(scaled, offset));
}

inline uint8x16_t ExpandNeon(uint8x16_t bytes, std::uint16_t factor, std::uint8_t fraction,
                             std::int16_t offset) {
  const uint16x8_t fractions = vdupq_n_u16(fraction);
  const uint16x4_t factors = vdup_n_u16(factor);
  const int16x8_t offsets = vdupq_n_s16(offset);
  return vcombine_u8(ExpandHalfNeon(vget_low_u8(bytes), fractions, factors, offsets),
                     ExpandHalfNeon(vget_high_u8(bytes), fractions, factors, offsets));
}

}  // namespace

void ExpandLimitedYuyv_Neon(const std::uint8_t* from, std::uint8_t* to, std::size_t bytes) {
  const std::size_t even = bytes & ~std::size_t{1};
  std::size_t at = 0;
  for (; at + 32 <= even; at += 32) {
    uint8x16x2_t pairs = vld2q_u8(from + at);  // [0]: Y bytes, [1]: U and V bytes
    pairs.val[0] =
        ExpandNeon(pairs.val[0], RANGE_LUMA_FACTOR, RANGE_LUMA_FRACTION, RANGE_LUMA_OFFSET);
    pairs.val[1] =
        ExpandNeon(pairs.val[1], RANGE_CHROMA_FACTOR, RANGE_CHROMA_FRACTION, RANGE_CHROMA_OFFSET);
    vst2q_u8(to + at, pairs);
  }
  // The rest byte by byte: never a step over bytes already written, which
  // in place would expand them twice.
  ExpandLimitedYuyv_Reference(from + at, to + at, even - at);
}

}  // namespace pixels

#endif  // __aarch64__
