// The AVX-512 YUY2 to camera 5-5-5 kernel: 32 pixels a step in libyuv's x86
// arithmetic, packed as it goes, so no ARGB is written at all. Compiled by
// function attribute, so the build stays baseline x86-64 and only a CPU
// that has AVX-512 F and BW is given it.
#include "yuyv_rgb.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <array>

#include <libyuv/row.h>

#define YUYV_AVX512_TARGET __attribute__((target("avx512f,avx512bw")))

namespace pixels {
namespace {

constexpr std::size_t YUYV_AVX512_STEP_PIXELS = 32;
// Byte shuffles, the same in each 128-bit quarter (four pairs, eight
// pixels): pixel j's Y in both bytes of its lane, and the U and V of its pair.
constexpr std::array<std::uint8_t, 64> YuyvShuffle(bool chroma) {
  std::array<std::uint8_t, 64> bytes{};
  for (int at = 0; at < 64; ++at) {
    const int pixel = at / 2 % 8;
    const int pair = pixel / 2;
    const int picked = chroma ? 4 * pair + 1 + 2 * (at % 2) : 2 * pixel;
    bytes[at] = static_cast<std::uint8_t>(picked);
  }
  return bytes;
}
constexpr std::array<std::uint8_t, 64> YUYV_LUMA_BYTES = YuyvShuffle(false);
constexpr std::array<std::uint8_t, 64> YUYV_CHROMA_BYTES = YuyvShuffle(true);

// _mm512_ternarylogic_epi32 truth table for "C ? B : A".
constexpr int YUYV_SELECT_B_WHERE_C = 0xD8;

// The coefficient bytes libyuv gives U and V for one channel, as the byte
// multiply-add takes them: the first against U, the second against V.
YUYV_AVX512_TARGET __attribute__((always_inline)) inline __m512i ChromaFactors(
    const std::uint8_t* factors) {
  return _mm512_set1_epi16(static_cast<short>(factors[0] | factors[1] << 8));
}

// A channel's sum in libyuv's fixed point (6 fraction bits) as 0..255.
YUYV_AVX512_TARGET __attribute__((always_inline)) inline __m512i ChannelAvx512(__m512i sum,
                                                                               __m512i zero,
                                                                               __m512i full) {
  return _mm512_min_epi16(_mm512_max_epi16(_mm512_srai_epi16(sum, 6), zero), full);
}

}  // namespace

YUYV_AVX512_TARGET void YuyvToCameraRgb_Avx512(const std::uint8_t* yuyv, std::uint8_t* words,
                                               const libyuv::YuvConstants* matrix,
                                               std::size_t pixels) {
  // Y x 0x0101 in each lane is the 16-bit luma libyuv multiplies.
  const __m512i lumaBytes = _mm512_loadu_si512(YUYV_LUMA_BYTES.data());
  const __m512i chromaBytes = _mm512_loadu_si512(YUYV_CHROMA_BYTES.data());
  const __m512i chromaBias = _mm512_set1_epi8(static_cast<char>(0x80));
  const __m512i blueFactors = ChromaFactors(matrix->kUVToB);
  const __m512i greenFactors = ChromaFactors(matrix->kUVToG);
  const __m512i redFactors = ChromaFactors(matrix->kUVToR);
  const __m512i lumaFactor = _mm512_set1_epi16(matrix->kYToRgb[0]);
  const __m512i lumaBias = _mm512_set1_epi16(matrix->kYBiasToRgb[0]);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i full = _mm512_set1_epi16(255);
  const __m512i greenLowBits = _mm512_set1_epi16(static_cast<short>(0xE000));
  const __m512i redBits = _mm512_set1_epi16(0x007C);
  const __m512i highByte = _mm512_set1_epi16(static_cast<short>(0xFF00));
  const std::size_t whole = pixels - pixels % YUYV_AVX512_STEP_PIXELS;
  for (std::size_t pixel = 0; pixel < whole; pixel += YUYV_AVX512_STEP_PIXELS) {
    const __m512i source = _mm512_loadu_si512(yuyv + 2 * pixel);
    const __m512i luma = _mm512_mulhi_epu16(_mm512_shuffle_epi8(source, lumaBytes), lumaFactor);
    const __m512i lumaBiased = _mm512_add_epi16(luma, lumaBias);
    const __m512i chroma = _mm512_xor_si512(_mm512_shuffle_epi8(source, chromaBytes), chromaBias);
    const __m512i blue = ChannelAvx512(
        _mm512_adds_epi16(lumaBiased, _mm512_maddubs_epi16(blueFactors, chroma)), zero, full);
    const __m512i green = ChannelAvx512(
        _mm512_subs_epi16(lumaBiased, _mm512_maddubs_epi16(greenFactors, chroma)), zero, full);
    const __m512i red = ChannelAvx512(
        _mm512_adds_epi16(lumaBiased, _mm512_maddubs_epi16(redFactors, chroma)), zero, full);
    // As a little-endian lane, the camera's word has its low byte on top:
    // blue bits 7-3 in bits 12-8, green bits 5-3 in bits 15-13; and its high
    // byte below: red bits 7-3 in bits 6-2, green bits 7-6 in bits 1-0.
    const __m512i top =
        _mm512_ternarylogic_epi32(_mm512_slli_epi16(blue, 5), _mm512_slli_epi16(green, 10),
                                  greenLowBits, YUYV_SELECT_B_WHERE_C);
    const __m512i bottom = _mm512_ternarylogic_epi32(
        _mm512_srli_epi16(green, 6), _mm512_srli_epi16(red, 1), redBits, YUYV_SELECT_B_WHERE_C);
    _mm512_storeu_si512(words + 2 * pixel,
                        _mm512_ternarylogic_epi32(bottom, top, highByte, YUYV_SELECT_B_WHERE_C));
  }
  YuyvToCameraRgb_Libyuv(yuyv + 2 * whole, words + 2 * whole, matrix, pixels - whole);
}

}  // namespace pixels

#endif  // __x86_64__
