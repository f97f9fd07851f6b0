// The SSE2 range-expansion kernel: 16 bytes a step with the 16-bit
// multiply of range_expand_factors.h, in the instructions every x86-64 has.
#include "range_expand.h"

#if defined(__x86_64__)

#include <emmintrin.h>

#include "range_expand_factors.h"

namespace pixels {

void ExpandLimitedYuyv_Sse2(const std::uint8_t* from, std::uint8_t* to, std::size_t bytes) {
  const std::size_t even = bytes & ~std::size_t{1};
  const __m128i fractions = _mm_set1_epi16(static_cast<short>(RANGE_FRACTIONS));
  const __m128i factors = _mm_set1_epi32(static_cast<int>(RANGE_FACTORS));
  const __m128i offsets = _mm_set1_epi32(static_cast<int>(RANGE_OFFSETS));
  std::size_t at = 0;
  for (; at + 16 <= even; at += 16) {
    const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
    // Each byte above its fraction: the words byte x 256 + fraction.
    const __m128i low = _mm_unpacklo_epi8(fractions, source);
    const __m128i high = _mm_unpackhi_epi8(fractions, source);
    const __m128i lowExpanded =
        _mm_sub_epi16(_mm_srli_epi16(_mm_mulhi_epu16(low, factors), RANGE_EXPAND_SHIFT), offsets);
    const __m128i highExpanded =
        _mm_sub_epi16(_mm_srli_epi16(_mm_mulhi_epu16(high, factors), RANGE_EXPAND_SHIFT), offsets);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                     _mm_packus_epi16(lowExpanded, highExpanded));
  }
  // Whatever is left, byte by byte: never a step over bytes already written,
  // which in place would expand them twice.
  ExpandLimitedYuyv_Reference(from + at, to + at, even - at);
}

}  // namespace pixels

#endif  // __x86_64__
