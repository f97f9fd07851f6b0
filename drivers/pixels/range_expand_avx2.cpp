// The AVX2 range-expansion kernel: 32 bytes a step with the 16-bit multiply
// of range_expand_factors.h, compiled by function attribute so the build
// stays baseline x86-64 and only a CPU that has AVX2 is given it.
#include "range_expand.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "range_expand_factors.h"

namespace pixels {

__attribute__((target("avx2"))) void ExpandLimitedYuyv_Avx2(const std::uint8_t* from,
                                                            std::uint8_t* to, std::size_t bytes) {
  const std::size_t even = bytes & ~std::size_t{1};
  const __m256i fractions = _mm256_set1_epi16(static_cast<short>(RANGE_FRACTIONS));
  const __m256i factors = _mm256_set1_epi32(static_cast<int>(RANGE_FACTORS));
  const __m256i offsets = _mm256_set1_epi32(static_cast<int>(RANGE_OFFSETS));
  std::size_t at = 0;
  // The interleave and the narrowing both work within 128-bit halves, so
  // together they leave the bytes in order.
  for (; at + 32 <= even; at += 32) {
    const __m256i source = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at));
    const __m256i low = _mm256_unpacklo_epi8(fractions, source);
    const __m256i high = _mm256_unpackhi_epi8(fractions, source);
    const __m256i lowExpanded = _mm256_sub_epi16(
        _mm256_srli_epi16(_mm256_mulhi_epu16(low, factors), RANGE_EXPAND_SHIFT), offsets);
    const __m256i highExpanded = _mm256_sub_epi16(
        _mm256_srli_epi16(_mm256_mulhi_epu16(high, factors), RANGE_EXPAND_SHIFT), offsets);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + at),
                        _mm256_packus_epi16(lowExpanded, highExpanded));
  }
  ExpandLimitedYuyv_Sse2(from + at, to + at, even - at);
}

}  // namespace pixels

#endif  // __x86_64__
