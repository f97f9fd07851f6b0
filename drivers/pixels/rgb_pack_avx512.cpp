// The AVX-512 VBMI ARGB to camera 5-5-5 packing kernel: 32 pixels a step,
// the 5-5-5 word of each pixel by byte and word multiply-adds, then one
// vpermt2b takes the two low bytes of every pixel, exchanged, from two
// registers. Compiled by function attribute, so the build stays baseline
// x86-64 and only a CPU that has VBMI is given it.
#include "rgb_pack.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define PACK_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace pixels {
namespace {

// As the AVX2 kernel: the top five bits of each channel as bytes, blue +
// 32 green and red by byte multiply-add, then + 1024 red by word multiply-add.
PACK_AVX512_TARGET inline __m512i FiveFiveFiveAvx512(const std::uint8_t* argb) {
  const __m512i pixels = _mm512_loadu_si512(argb);
  const __m512i channels =
      _mm512_and_si512(_mm512_srli_epi16(pixels, 3), _mm512_set1_epi16(0x1F1F));
  const __m512i pairs = _mm512_maddubs_epi16(channels, _mm512_set1_epi32(0x00012001));
  return _mm512_madd_epi16(pairs, _mm512_set1_epi32(1024 << 16 | 1));
}

// Output byte 2i is byte 1 of pixel i's word, byte 2i + 1 its byte 0;
// pixels 16-31 are the second register, bytes 64 on.
PACK_AVX512_TARGET inline __m512i SwapNarrowIndex() {
  alignas(64) std::uint8_t index[64];
  for (int pixel = 0; pixel < 32; ++pixel) {
    index[2 * pixel] = static_cast<std::uint8_t>(4 * pixel + 1);
    index[2 * pixel + 1] = static_cast<std::uint8_t>(4 * pixel);
  }
  return _mm512_load_si512(index);
}

}  // namespace

PACK_AVX512_TARGET void PackArgbToCameraRgb_Avx512Vbmi(const std::uint8_t* argb,
                                                       std::uint8_t* words, std::size_t pixels) {
  const __m512i index = SwapNarrowIndex();
  std::size_t pixel = 0;
  for (; pixel + 32 <= pixels; pixel += 32) {
    const __m512i first = FiveFiveFiveAvx512(argb + 4 * pixel);
    const __m512i second = FiveFiveFiveAvx512(argb + 4 * pixel + 64);
    _mm512_storeu_si512(words + 2 * pixel, _mm512_permutex2var_epi8(first, index, second));
  }
  PackArgbToCameraRgb_Avx2(argb + 4 * pixel, words + 2 * pixel, pixels - pixel);
}

}  // namespace pixels

#endif  // __x86_64__
