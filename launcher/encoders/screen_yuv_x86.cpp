// The SSE2 and AVX2 screen to 4:2:0 planes kernels. AVX2 is compiled by
// function attribute, so the build stays baseline x86-64 and only a CPU that
// has it is given it. Every sum is taken modulo 2^16 in 16-bit lanes: each
// final value lies in 0..65535, so the wrapped arithmetic is exact.
#include "encoders/screen_yuv.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace launcher {
namespace {

// The three channels of eight (or sixteen) pixels, each widened to 8 bits
// in a 16-bit lane.
struct ChannelsSse2 {
  __m128i red, green, blue;
};
struct ChannelsAvx2 {
  __m256i red, green, blue;
};

// (c << 3) | (c >> 2) of each channel, straight from the 5-5-5 word: red's
// bits 10-14 land on 3-7 and its bits 12-14 on 0-2, and likewise for green
// and blue. The unused top bit is masked away.
inline ChannelsSse2 WidenSse2(__m128i p) {
  const __m128i high = _mm_set1_epi16(0xF8);
  const __m128i low = _mm_set1_epi16(0x07);
  return {_mm_or_si128(_mm_and_si128(_mm_srli_epi16(p, 7), high),
                       _mm_and_si128(_mm_srli_epi16(p, 12), low)),
          _mm_or_si128(_mm_and_si128(_mm_srli_epi16(p, 2), high),
                       _mm_and_si128(_mm_srli_epi16(p, 7), low)),
          _mm_or_si128(_mm_and_si128(_mm_slli_epi16(p, 3), high),
                       _mm_and_si128(_mm_srli_epi16(p, 2), low))};
}

inline __m128i LumaSse2(const ChannelsSse2& c) {
  const __m128i sum = _mm_add_epi16(
      _mm_add_epi16(_mm_mullo_epi16(c.red, _mm_set1_epi16(77)),
                    _mm_mullo_epi16(c.green, _mm_set1_epi16(150))),
      _mm_add_epi16(_mm_mullo_epi16(c.blue, _mm_set1_epi16(29)), _mm_set1_epi16(128)));
  return _mm_srli_epi16(sum, 8);
}

// The sums of neighbouring lanes of two rows' channel (four 32-bit lanes),
// narrowed to the rounded means of eight blocks.
inline __m128i BlockMeansSse2(__m128i topFirst, __m128i bottomFirst, __m128i topSecond,
                              __m128i bottomSecond) {
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i first = _mm_madd_epi16(_mm_add_epi16(topFirst, bottomFirst), ones);
  const __m128i second = _mm_madd_epi16(_mm_add_epi16(topSecond, bottomSecond), ones);
  return _mm_srli_epi16(_mm_add_epi16(_mm_packs_epi32(first, second), _mm_set1_epi16(2)), 2);
}

inline __m128i ChromaSse2(__m128i main, __m128i other, __m128i last, short otherFactor,
                          short lastFactor) {
  const __m128i sum =
      _mm_sub_epi16(_mm_add_epi16(_mm_mullo_epi16(main, _mm_set1_epi16(127)),
                                  _mm_set1_epi16(static_cast<short>(0x8080))),
                    _mm_add_epi16(_mm_mullo_epi16(other, _mm_set1_epi16(otherFactor)),
                                  _mm_mullo_epi16(last, _mm_set1_epi16(lastFactor))));
  return _mm_srli_epi16(sum, 8);
}

inline __m128i LoadSse2(const std::uint16_t* pixels) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
}

// The AVX2 forms of the same steps.
__attribute__((target("avx2"))) inline ChannelsAvx2 WidenAvx2(__m256i p) {
  const __m256i high = _mm256_set1_epi16(0xF8);
  const __m256i low = _mm256_set1_epi16(0x07);
  return {_mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(p, 7), high),
                          _mm256_and_si256(_mm256_srli_epi16(p, 12), low)),
          _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(p, 2), high),
                          _mm256_and_si256(_mm256_srli_epi16(p, 7), low)),
          _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(p, 3), high),
                          _mm256_and_si256(_mm256_srli_epi16(p, 2), low))};
}

__attribute__((target("avx2"))) inline __m256i LumaAvx2(const ChannelsAvx2& c) {
  const __m256i sum = _mm256_add_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(c.red, _mm256_set1_epi16(77)),
                       _mm256_mullo_epi16(c.green, _mm256_set1_epi16(150))),
      _mm256_add_epi16(_mm256_mullo_epi16(c.blue, _mm256_set1_epi16(29)), _mm256_set1_epi16(128)));
  return _mm256_srli_epi16(sum, 8);
}

// Within 128-bit halves the narrowing gives blocks 0-3, 8-11, 4-7, 12-15;
// the means stay in that order until the last permutation.
__attribute__((target("avx2"))) inline __m256i BlockMeansAvx2(__m256i topFirst, __m256i bottomFirst,
                                                              __m256i topSecond,
                                                              __m256i bottomSecond) {
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i first = _mm256_madd_epi16(_mm256_add_epi16(topFirst, bottomFirst), ones);
  const __m256i second = _mm256_madd_epi16(_mm256_add_epi16(topSecond, bottomSecond), ones);
  return _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_packs_epi32(first, second), _mm256_set1_epi16(2)), 2);
}

__attribute__((target("avx2"))) inline __m256i ChromaAvx2(__m256i main, __m256i other, __m256i last,
                                                          short otherFactor, short lastFactor) {
  const __m256i sum =
      _mm256_sub_epi16(_mm256_add_epi16(_mm256_mullo_epi16(main, _mm256_set1_epi16(127)),
                                        _mm256_set1_epi16(static_cast<short>(0x8080))),
                       _mm256_add_epi16(_mm256_mullo_epi16(other, _mm256_set1_epi16(otherFactor)),
                                        _mm256_mullo_epi16(last, _mm256_set1_epi16(lastFactor))));
  return _mm256_srli_epi16(sum, 8);
}

__attribute__((target("avx2"))) inline __m256i LoadAvx2(const std::uint16_t* pixels) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
}

// Bytes of two 16-bit vectors in order (the narrowing works within halves).
__attribute__((target("avx2"))) inline __m256i NarrowAvx2(__m256i first, __m256i second) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
}

}  // namespace

void ScreenRowsToYuv420_Sse2(const std::uint16_t* top, const std::uint16_t* bottom, int width,
                             std::uint8_t* yTop, std::uint8_t* yBottom, std::uint8_t* cb,
                             std::uint8_t* cr) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const ChannelsSse2 t0 = WidenSse2(LoadSse2(top + x));
    const ChannelsSse2 t1 = WidenSse2(LoadSse2(top + x + 8));
    const ChannelsSse2 b0 = WidenSse2(LoadSse2(bottom + x));
    const ChannelsSse2 b1 = WidenSse2(LoadSse2(bottom + x + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(yTop + x),
                     _mm_packus_epi16(LumaSse2(t0), LumaSse2(t1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(yBottom + x),
                     _mm_packus_epi16(LumaSse2(b0), LumaSse2(b1)));
    const __m128i red = BlockMeansSse2(t0.red, b0.red, t1.red, b1.red);
    const __m128i green = BlockMeansSse2(t0.green, b0.green, t1.green, b1.green);
    const __m128i blue = BlockMeansSse2(t0.blue, b0.blue, t1.blue, b1.blue);
    const __m128i chroma = _mm_packus_epi16(ChromaSse2(blue, green, red, 84, 43),
                                            ChromaSse2(red, green, blue, 107, 20));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x / 2), chroma);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x / 2), _mm_srli_si128(chroma, 8));
  }
  ScreenRowsToYuv420_Reference(top + x, bottom + x, width - x, yTop + x, yBottom + x, cb + x / 2,
                               cr + x / 2);
}

__attribute__((target("avx2"))) void ScreenRowsToYuv420_Avx2(const std::uint16_t* top,
                                                             const std::uint16_t* bottom, int width,
                                                             std::uint8_t* yTop,
                                                             std::uint8_t* yBottom,
                                                             std::uint8_t* cb, std::uint8_t* cr) {
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const ChannelsAvx2 t0 = WidenAvx2(LoadAvx2(top + x));
    const ChannelsAvx2 t1 = WidenAvx2(LoadAvx2(top + x + 16));
    const ChannelsAvx2 b0 = WidenAvx2(LoadAvx2(bottom + x));
    const ChannelsAvx2 b1 = WidenAvx2(LoadAvx2(bottom + x + 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(yTop + x),
                        NarrowAvx2(LumaAvx2(t0), LumaAvx2(t1)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(yBottom + x),
                        NarrowAvx2(LumaAvx2(b0), LumaAvx2(b1)));
    const __m256i red = BlockMeansAvx2(t0.red, b0.red, t1.red, b1.red);
    const __m256i green = BlockMeansAvx2(t0.green, b0.green, t1.green, b1.green);
    const __m256i blue = BlockMeansAvx2(t0.blue, b0.blue, t1.blue, b1.blue);
    // The means hold blocks 0-3, 8-11 in the low half and 4-7, 12-15 in the
    // high one, so the narrowed 64-bit quarters are Cb 0-3 8-11, Cr 0-3 8-11,
    // Cb 4-7 12-15, Cr 4-7 12-15: the quarters' permutation puts Cb in the
    // low half and Cr in the high one, the byte shuffle their blocks in order.
    const __m256i chroma = _mm256_packus_epi16(ChromaAvx2(blue, green, red, 84, 43),
                                               ChromaAvx2(red, green, blue, 107, 20));
    const __m256i ordered =
        _mm256_shuffle_epi8(_mm256_permute4x64_epi64(chroma, 0xD8),
                            _mm256_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15,
                                             0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + x / 2), _mm256_castsi256_si128(ordered));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + x / 2), _mm256_extracti128_si256(ordered, 1));
  }
  ScreenRowsToYuv420_Sse2(top + x, bottom + x, width - x, yTop + x, yBottom + x, cb + x / 2,
                          cr + x / 2);
}

}  // namespace launcher

#endif  // __x86_64__
