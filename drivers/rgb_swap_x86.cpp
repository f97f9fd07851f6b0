// The SSE2 and AVX2 5-5-5 byte swaps: 8 or 16 words a step, the word's
// bytes exchanged by two shifts, the top bit masked off. AVX2 is compiled
// by function attribute, so the build stays baseline x86-64.
#include "rgb_swap.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace camera_core {

void SwapRgb555ToCamera_Sse2(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels) {
  const __m128i lowSeven = _mm_set1_epi16(0x007F);
  std::size_t pixel = 0;
  for (; pixel + 8 <= pixels; pixel += 8) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * pixel));
    const __m128i swapped =
        _mm_or_si128(_mm_slli_epi16(words, 8), _mm_and_si128(_mm_srli_epi16(words, 8), lowSeven));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * pixel), swapped);
  }
  // The rest word by word: never a step over words already swapped, which
  // in place would swap them back.
  SwapRgb555ToCamera_Reference(from + 2 * pixel, to + 2 * pixel, pixels - pixel);
}

__attribute__((target("avx2"))) void SwapRgb555ToCamera_Avx2(const std::uint8_t* from,
                                                             std::uint8_t* to, std::size_t pixels) {
  const __m256i lowSeven = _mm256_set1_epi16(0x007F);
  std::size_t pixel = 0;
  for (; pixel + 16 <= pixels; pixel += 16) {
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 2 * pixel));
    const __m256i swapped = _mm256_or_si256(
        _mm256_slli_epi16(words, 8), _mm256_and_si256(_mm256_srli_epi16(words, 8), lowSeven));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 2 * pixel), swapped);
  }
  SwapRgb555ToCamera_Sse2(from + 2 * pixel, to + 2 * pixel, pixels - pixel);
}

}  // namespace camera_core

#endif  // __x86_64__
