// The AVX-512 path of the YUV 4:2:2 to 5-5-5 conversion: 64 pixels a step,
// the AVX2 path's arithmetic in 512-bit registers (AVX-512 F and BW), with
// mask blends and three-input logic in place of its blends and masks.
// Compiled by function attribute so the build itself stays baseline x86-64
// and the dispatcher calls this only where the CPU has it.
#include "yuv_convert.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "yuv_convert_runs.h"

#define YUV_AVX512_TARGET __attribute__((target("avx512f,avx512bw")))
#define YUV_AVX512_INLINE YUV_AVX512_TARGET __attribute__((always_inline)) inline

namespace {

constexpr std::size_t AVX512_STEP_PIXELS = 64;

// The AVX2 path's coefficient bytes (see there): per 16-bit lane of pixel j,
// the chroma byte before it in the low byte and its own in the high byte.
constexpr std::int32_t AVX512_OWN_FACTORS = (137 << 24) | (173 << 8);
constexpr std::int32_t AVX512_GREEN_FACTORS = (70 << 24) | (33 << 16) | (33 << 8) | 70;
// The high byte of every 16-bit lane.
constexpr __mmask64 AVX512_HIGH_BYTES = 0xAAAAAAAAAAAAAAAAull;
// _mm512_ternarylogic_epi32 truth table for "C ? B : A".
constexpr int AVX512_SELECT_B_WHERE_C = 0xD8;

struct Avx512Constants {
  __m512i lowByte;
  __m512i chromaBias;
  __m512i ownFactors;
  __m512i greenFactors;
  __m512i reciprocal;
  __m512i greenLowBits;   // bits 7-5 of the low byte: green bits 5-3
  __m512i redBits;        // bits 6-2 of the high byte: red bits 7-3
  __m512i greenHighBits;  // bits 1-0 of the high byte: green bits 7-6
};

YUV_AVX512_INLINE Avx512Constants MakeAvx512Constants() {
  return {_mm512_set1_epi16(0x00FF),
          _mm512_set1_epi8(static_cast<char>(0x80)),
          _mm512_set1_epi32(AVX512_OWN_FACTORS),
          _mm512_set1_epi32(AVX512_GREEN_FACTORS),
          _mm512_set1_epi16(static_cast<short>(YUV_RECIPROCAL_100)),
          _mm512_set1_epi8(static_cast<char>(0xE0)),
          _mm512_set1_epi8(0x7C),
          _mm512_set1_epi8(0x03)};
}

YUV_AVX512_INLINE __m512i DivideBy100Avx512(__m512i term, const Avx512Constants& k) {
  const __m512i floorQuotient =
      _mm512_srai_epi16(_mm512_mulhi_epi16(term, k.reciprocal), YUV_RECIPROCAL_SHIFT);
  return _mm512_sub_epi16(floorQuotient, _mm512_srai_epi16(term, 15));
}

// Lanes moved up by one across the whole register, lane 0 taking the last
// lane of `previous`: first each 128-bit quarter paired with the one below
// it (the lowest with the top quarter of `previous`), then the byte shift
// within quarters takes its last lane from there. (The zero-masking form
// with every lane kept is the same instruction; g++ 12 warns about the
// plain form's undefined pass-through operand.)
YUV_AVX512_INLINE __m512i ShiftInLastLaneAvx512(__m512i previous, __m512i current) {
  return _mm512_alignr_epi8(current, _mm512_maskz_alignr_epi64(0xFF, current, previous, 6), 14);
}

// Thirty-two pixels: Y, the own term quotient (blue for even, red for odd
// pixels) and the finished green, all unclamped 16-bit.
struct Avx512Half {
  __m512i y;
  __m512i ownQuotient;
  __m512i green;
};

// `before` holds the 64 source bytes that start one byte before `source`.
YUV_AVX512_INLINE Avx512Half ConvertHalfAvx512(const BYTE* source, __m512i before,
                                               const Avx512Constants& k) {
  const __m512i own = _mm512_loadu_si512(source);
  const __m512i y = _mm512_and_si512(own, k.lowByte);
  // Low byte from `before` (the chroma byte before the pixel), high byte
  // from `own` (its own chroma byte), both made signed around 128.
  const __m512i chroma =
      _mm512_xor_si512(_mm512_mask_blend_epi8(AVX512_HIGH_BYTES, before, own), k.chromaBias);
  const __m512i ownQuotient = DivideBy100Avx512(_mm512_maddubs_epi16(k.ownFactors, chroma), k);
  const __m512i greenQuotient = DivideBy100Avx512(_mm512_maddubs_epi16(k.greenFactors, chroma), k);
  return {y, ownQuotient, _mm512_sub_epi16(y, greenQuotient)};
}

// As the AVX2 path: blue and red are the own quotient for one pixel of a
// pair and the quotient one lane down for the other, put right by one mask
// blend per channel after narrowing.
YUV_AVX512_INLINE void StorePixelsAvx512(const Avx512Half& first, __m512i firstCarry,
                                         const Avx512Half& second, BYTE* destination,
                                         const Avx512Constants& k) {
  const __m512i ownSums = _mm512_packus_epi16(_mm512_add_epi16(first.y, first.ownQuotient),
                                              _mm512_add_epi16(second.y, second.ownQuotient));
  const __m512i shiftedSums = _mm512_packus_epi16(
      _mm512_add_epi16(first.y, ShiftInLastLaneAvx512(firstCarry, first.ownQuotient)),
      _mm512_add_epi16(second.y, ShiftInLastLaneAvx512(first.ownQuotient, second.ownQuotient)));
  const __m512i green = _mm512_packus_epi16(first.green, second.green);
  const __m512i blue = _mm512_mask_blend_epi8(AVX512_HIGH_BYTES, ownSums, shiftedSums);
  const __m512i red = _mm512_mask_blend_epi8(AVX512_HIGH_BYTES, shiftedSums, ownSums);
  // Low byte: green bits 5-3 (bits 7-5) over blue bits 7-3 (bits 4-0). The
  // 16-bit shifts carry bits over from the neighbouring byte only into the
  // bits the other operand supplies, so one select per byte keeps the right
  // ones.
  const __m512i low =
      _mm512_ternarylogic_epi32(_mm512_srli_epi16(blue, 3), _mm512_slli_epi16(green, 2),
                                k.greenLowBits, AVX512_SELECT_B_WHERE_C);
  // High byte: red bits 7-3 (bits 6-2) above green bits 7-6 (bits 1-0),
  // bit 7 clear: green's shift carries into bits 7-2, so it is masked first.
  const __m512i high =
      _mm512_ternarylogic_epi32(_mm512_and_si512(_mm512_srli_epi16(green, 6), k.greenHighBits),
                                _mm512_srli_epi16(red, 1), k.redBits, AVX512_SELECT_B_WHERE_C);
  // The 16-to-8 narrowing and this interleave both work within 128-bit
  // quarters, so together they leave the pixels in order.
  _mm512_storeu_si512(destination, _mm512_unpacklo_epi8(low, high));
  _mm512_storeu_si512(destination + 64, _mm512_unpackhi_epi8(low, high));
}

YUV_AVX512_INLINE __m512i LoadBeforeAvx512(const BYTE* source, std::size_t pixel) {
  return _mm512_loadu_si512(source + 2 * pixel - 1);
}

// Pixels [pixel, pixel + 64), pixel even and at least 2; returns the own
// quotients of the last thirty-two, to carry into the next step.
YUV_AVX512_INLINE __m512i ConvertStepAvx512(const BYTE* source, BYTE* destination,
                                            std::size_t pixel, __m512i before, __m512i carry,
                                            const Avx512Constants& k) {
  const Avx512Half first = ConvertHalfAvx512(source + 2 * pixel, before, k);
  const Avx512Half second =
      ConvertHalfAvx512(source + 2 * pixel + 64, LoadBeforeAvx512(source, pixel + 32), k);
  StorePixelsAvx512(first, carry, second, destination + 2 * pixel, k);
  return second.ownQuotient;
}

YUV_AVX512_TARGET void ConvertYuvRunAvx512(const BYTE* source, BYTE* destination, std::size_t count,
                                           BYTE heldV) {
  // As in the AVX2 path: the first pair one at a time (it holds `heldV`),
  // the bytes before a step loaded ahead of the previous step's stores, and
  // a last step that ends at the run's end.
  if (count < 2 + AVX512_STEP_PIXELS) {
    ConvertYuvRunScalar(source, destination, 0, count, heldV);
    return;
  }
  ConvertYuvRunScalar(source, destination, 0, 2, heldV);
  const Avx512Constants k = MakeAvx512Constants();
  std::size_t pixel = 2;
  __m512i carry = _mm512_set1_epi16(YuvRedTerm(source[2 * pixel - 1]));
  __m512i before = LoadBeforeAvx512(source, pixel);
  for (; pixel + 2 * AVX512_STEP_PIXELS <= count; pixel += AVX512_STEP_PIXELS) {
    const __m512i beforeNext = LoadBeforeAvx512(source, pixel + AVX512_STEP_PIXELS);
    carry = ConvertStepAvx512(source, destination, pixel, before, carry, k);
    before = beforeNext;
  }
  if (pixel + AVX512_STEP_PIXELS <= count) {
    ConvertStepAvx512(source, destination, pixel, before, carry, k);
    pixel += AVX512_STEP_PIXELS;
  }
  if (pixel < count) {
    const std::size_t last = (count - AVX512_STEP_PIXELS) & ~std::size_t{1};
    ConvertStepAvx512(source, destination, last, LoadBeforeAvx512(source, last),
                      _mm512_set1_epi16(YuvRedTerm(source[2 * last - 1])), k);
    ConvertYuvRunScalar(source, destination, last + AVX512_STEP_PIXELS, count, heldV);
  }
}

}  // namespace

void ConvertYuvToRgb555_Avx512(const BYTE* source, BYTE* destination, int width, int height) {
  ConvertYuvFrameInRuns(source, destination, width, height, ConvertYuvRunAvx512);
}

#endif  // __x86_64__
