// The SSE2 and AVX2 ARGB to camera 5-5-5 packing kernels. AVX2 is compiled
// by function attribute, so the build stays baseline x86-64 and only a CPU
// that has it is given it.
#include "rgb_pack.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace pixels {
namespace {

// The camera word of each 32-bit pixel B G R x, in place of the pixel, its
// bytes already in the camera's order (as a little-endian 16-bit value: the
// low byte of the 5-5-5 word on top, the high one below):
//   bits 8-12  blue 7-3    from pixel bits 3-7, shifted up 5
//   bits 13-15 green 5-3   from pixel bits 11-13, shifted up 2
//   bits 0-1   green 7-6   from pixel bits 14-15, shifted down 14
//   bits 2-6   red 7-3     from pixel bits 19-23, shifted down 17
inline __m128i CameraWordsSse2(__m128i pixels) {
  const __m128i blue = _mm_and_si128(_mm_slli_epi32(pixels, 5), _mm_set1_epi32(0x1F00));
  const __m128i greenLow = _mm_and_si128(_mm_slli_epi32(pixels, 2), _mm_set1_epi32(0xE000));
  const __m128i greenHigh = _mm_and_si128(_mm_srli_epi32(pixels, 14), _mm_set1_epi32(0x0003));
  const __m128i red = _mm_and_si128(_mm_srli_epi32(pixels, 17), _mm_set1_epi32(0x007C));
  const __m128i words = _mm_or_si128(_mm_or_si128(blue, greenLow), _mm_or_si128(greenHigh, red));
  // Sign-extended from 16 bits, the signed narrowing keeps every bit.
  return _mm_srai_epi32(_mm_slli_epi32(words, 16), 16);
}

// Each channel's top five bits, as bytes: B and G in the low 16-bit lane of
// a pixel, R (and x) in the high one.
constexpr std::uint16_t PACK_FIVE_BIT_BYTES = 0x1F1F;
// Byte multiply-add: blue + 32 green in the low lane, red in the high one.
constexpr std::uint32_t PACK_BYTE_FACTORS = 0x00012001;
// Word multiply-add: (blue + 32 green) + 1024 red, the 5-5-5 word.
constexpr std::uint32_t PACK_WORD_FACTORS = 1024u << 16 | 1u;

__attribute__((target("avx2"))) inline __m256i FiveFiveFiveAvx2(const std::uint8_t* argb) {
  const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(argb));
  const __m256i channels = _mm256_and_si256(
      _mm256_srli_epi16(pixels, 3), _mm256_set1_epi16(static_cast<short>(PACK_FIVE_BIT_BYTES)));
  const __m256i pairs =
      _mm256_maddubs_epi16(channels, _mm256_set1_epi32(static_cast<int>(PACK_BYTE_FACTORS)));
  return _mm256_madd_epi16(pairs, _mm256_set1_epi32(static_cast<int>(PACK_WORD_FACTORS)));
}

}  // namespace

void PackArgbToCameraRgb_Sse2(const std::uint8_t* argb, std::uint8_t* words, std::size_t pixels) {
  std::size_t pixel = 0;
  for (; pixel + 8 <= pixels; pixel += 8) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(argb + 4 * pixel));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(argb + 4 * pixel + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words + 2 * pixel),
                     _mm_packs_epi32(CameraWordsSse2(first), CameraWordsSse2(second)));
  }
  PackArgbToCameraRgb_Reference(argb + 4 * pixel, words + 2 * pixel, pixels - pixel);
}

__attribute__((target("avx2"))) void PackArgbToCameraRgb_Avx2(const std::uint8_t* argb,
                                                              std::uint8_t* words,
                                                              std::size_t pixels) {
  // The words' two bytes exchanged, high byte first.
  const __m256i swapBytes = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,
                                             1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  std::size_t pixel = 0;
  for (; pixel + 16 <= pixels; pixel += 16) {
    // The narrowing works within 128-bit halves: pixels 0-3, 8-11, 4-7,
    // 12-15, put in order by the last permutation. The words are below
    // 2^15, so the narrowing keeps them whole.
    const __m256i narrowed = _mm256_packus_epi32(FiveFiveFiveAvx2(argb + 4 * pixel),
                                                 FiveFiveFiveAvx2(argb + 4 * pixel + 32));
    const __m256i ordered =
        _mm256_permute4x64_epi64(_mm256_shuffle_epi8(narrowed, swapBytes), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + 2 * pixel), ordered);
  }
  PackArgbToCameraRgb_Sse2(argb + 4 * pixel, words + 2 * pixel, pixels - pixel);
}

}  // namespace pixels

#endif  // __x86_64__
