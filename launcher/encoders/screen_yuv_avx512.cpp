// The AVX-512 screen to 4:2:0 planes kernel: the SSE2 one's arithmetic on 64
// pixels of each row a step, compiled by function attribute, so the build
// stays baseline x86-64 and only a CPU with AVX-512 F and BW is given it.
#include "encoders/screen_yuv.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define CSI_AVX512 __attribute__((target("avx512f,avx512bw")))

namespace launcher {
namespace {

// The permutations with every lane kept, in their zero-masked form: GCC 12
// warns of the undefined value the unmasked form starts from.
constexpr __mmask8 ALL_QWORDS = 0xFF;
constexpr __mmask16 ALL_DWORDS = 0xFFFF;
constexpr __mmask64 LOW_32_BYTES = 0xFFFFFFFFu;

struct ChannelsAvx512 {
  __m512i red, green, blue;
};

// (c << 3) | (c >> 2) of each channel, straight from the 5-5-5 word.
CSI_AVX512 inline ChannelsAvx512 WidenAvx512(__m512i p) {
  const __m512i high = _mm512_set1_epi16(0xF8);
  const __m512i low = _mm512_set1_epi16(0x07);
  return {_mm512_or_si512(_mm512_and_si512(_mm512_srli_epi16(p, 7), high),
                          _mm512_and_si512(_mm512_srli_epi16(p, 12), low)),
          _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi16(p, 2), high),
                          _mm512_and_si512(_mm512_srli_epi16(p, 7), low)),
          _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi16(p, 3), high),
                          _mm512_and_si512(_mm512_srli_epi16(p, 2), low))};
}

CSI_AVX512 inline __m512i LumaAvx512(const ChannelsAvx512& c) {
  const __m512i sum = _mm512_add_epi16(
      _mm512_add_epi16(_mm512_mullo_epi16(c.red, _mm512_set1_epi16(77)),
                       _mm512_mullo_epi16(c.green, _mm512_set1_epi16(150))),
      _mm512_add_epi16(_mm512_mullo_epi16(c.blue, _mm512_set1_epi16(29)), _mm512_set1_epi16(128)));
  return _mm512_srli_epi16(sum, 8);
}

// Within each 128-bit quarter k the narrowing gives blocks 4k..4k+3 and
// 16+4k..16+4k+3; the means stay in that order until the last permutation.
CSI_AVX512 inline __m512i BlockMeansAvx512(__m512i topFirst, __m512i bottomFirst, __m512i topSecond,
                                           __m512i bottomSecond) {
  const __m512i ones = _mm512_set1_epi16(1);
  const __m512i first = _mm512_madd_epi16(_mm512_add_epi16(topFirst, bottomFirst), ones);
  const __m512i second = _mm512_madd_epi16(_mm512_add_epi16(topSecond, bottomSecond), ones);
  return _mm512_srli_epi16(
      _mm512_add_epi16(_mm512_packs_epi32(first, second), _mm512_set1_epi16(2)), 2);
}

CSI_AVX512 inline __m512i ChromaAvx512(__m512i main, __m512i other, __m512i last, short otherFactor,
                                       short lastFactor) {
  const __m512i sum =
      _mm512_sub_epi16(_mm512_add_epi16(_mm512_mullo_epi16(main, _mm512_set1_epi16(127)),
                                        _mm512_set1_epi16(static_cast<short>(0x8080))),
                       _mm512_add_epi16(_mm512_mullo_epi16(other, _mm512_set1_epi16(otherFactor)),
                                        _mm512_mullo_epi16(last, _mm512_set1_epi16(lastFactor))));
  return _mm512_srli_epi16(sum, 8);
}

CSI_AVX512 inline __m512i LoadAvx512(const std::uint16_t* pixels) {
  return _mm512_loadu_si512(pixels);
}

// The bytes of two 32-pixel vectors in order: the narrowing leaves pixels
// 8k..8k+7 of the first and of the second in quarter k.
CSI_AVX512 inline __m512i NarrowAvx512(__m512i first, __m512i second) {
  return _mm512_maskz_permutexvar_epi64(ALL_QWORDS, _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7),
                                        _mm512_packus_epi16(first, second));
}

}  // namespace

CSI_AVX512 void ScreenRowsToYuv420_Avx512(const std::uint16_t* top, const std::uint16_t* bottom,
                                          int width, std::uint8_t* yTop, std::uint8_t* yBottom,
                                          std::uint8_t* cb, std::uint8_t* cr) {
  int x = 0;
  for (; x + 64 <= width; x += 64) {
    const ChannelsAvx512 t0 = WidenAvx512(LoadAvx512(top + x));
    const ChannelsAvx512 t1 = WidenAvx512(LoadAvx512(top + x + 32));
    const ChannelsAvx512 b0 = WidenAvx512(LoadAvx512(bottom + x));
    const ChannelsAvx512 b1 = WidenAvx512(LoadAvx512(bottom + x + 32));
    _mm512_storeu_si512(yTop + x, NarrowAvx512(LumaAvx512(t0), LumaAvx512(t1)));
    _mm512_storeu_si512(yBottom + x, NarrowAvx512(LumaAvx512(b0), LumaAvx512(b1)));
    const __m512i red = BlockMeansAvx512(t0.red, b0.red, t1.red, b1.red);
    const __m512i green = BlockMeansAvx512(t0.green, b0.green, t1.green, b1.green);
    const __m512i blue = BlockMeansAvx512(t0.blue, b0.blue, t1.blue, b1.blue);
    // Narrowed, quarter k holds four bytes each of Cb 4k.., Cb 16+4k..,
    // Cr 4k.. and Cr 16+4k..: the 32-bit permutation puts the Cb blocks in
    // order in the low half and the Cr ones in the high half.
    const __m512i chroma = _mm512_maskz_permutexvar_epi32(
        ALL_DWORDS, _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15),
        _mm512_packus_epi16(ChromaAvx512(blue, green, red, 84, 43),
                            ChromaAvx512(red, green, blue, 107, 20)));
    // The low 32 bytes stored under a mask (for Cr, the high half moved
    // down first): the 256-bit extracts start from an undefined value too.
    _mm512_mask_storeu_epi8(cb + x / 2, LOW_32_BYTES, chroma);
    _mm512_mask_storeu_epi8(cr + x / 2, LOW_32_BYTES,
                            _mm512_maskz_shuffle_i64x2(ALL_QWORDS, chroma, chroma, 0xEE));
  }
  ScreenRowsToYuv420_Avx2(top + x, bottom + x, width - x, yTop + x, yBottom + x, cb + x / 2,
                          cr + x / 2);
}

}  // namespace launcher

#endif  // __x86_64__
