// The AVX2 path of the YUV 4:2:2 to 5-5-5 conversion: 32 pixels a step,
// compiled for AVX2 by function attribute so the build itself stays
// baseline x86-64 and the dispatcher calls this only where the CPU has it.
#include "yuv_convert.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "yuv_convert_runs.h"

#define YUV_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace {

constexpr std::size_t AVX2_STEP_PIXELS = 32;

// Coefficient bytes for multiply-and-add over the 16-bit lane of pixel j,
// whose low byte holds the chroma byte before it (a[j-1]) and whose high byte
// its own (a[j]), both as (byte - 128). An even pixel owns U and follows a V,
// an odd pixel owns V and follows its U.
//   own term: 173 a[j] (blue, even pixel) or 137 a[j] (red, odd pixel).
//   green term: 70 a[j-1] + 33 a[j] (even) or 33 a[j-1] + 70 a[j] (odd).
constexpr std::int32_t AVX2_OWN_FACTORS = (137 << 24) | (173 << 8);
constexpr std::int32_t AVX2_GREEN_FACTORS = (70 << 24) | (33 << 16) | (33 << 8) | 70;

struct Avx2Constants {
  __m256i lowByte;
  __m256i highBit;  // 0x8000 in each lane: picks the high byte in a blend
  __m256i chromaBias;
  __m256i ownFactors;
  __m256i greenFactors;
  __m256i reciprocal;
  __m256i top5Bits;
  __m256i greenLowBits;
  __m256i greenHighBits;
};

YUV_AVX2_INLINE Avx2Constants MakeAvx2Constants() {
  return {_mm256_set1_epi16(0x00FF),
          _mm256_set1_epi16(static_cast<short>(0x8000)),
          _mm256_set1_epi8(static_cast<char>(0x80)),
          _mm256_set1_epi32(AVX2_OWN_FACTORS),
          _mm256_set1_epi32(AVX2_GREEN_FACTORS),
          _mm256_set1_epi16(static_cast<short>(YUV_RECIPROCAL_100)),
          _mm256_set1_epi8(static_cast<char>(0xF8)),
          _mm256_set1_epi8(static_cast<char>(0xE0)),
          _mm256_set1_epi8(0x03)};
}

YUV_AVX2_INLINE __m256i DivideBy100Avx2(__m256i term, const Avx2Constants& k) {
  const __m256i floorQuotient =
      _mm256_srai_epi16(_mm256_mulhi_epi16(term, k.reciprocal), YUV_RECIPROCAL_SHIFT);
  return _mm256_sub_epi16(floorQuotient, _mm256_srai_epi16(term, 15));
}

// Lanes moved up by one across the whole register, lane 0 taking the last
// lane of `previous`.
YUV_AVX2_INLINE __m256i ShiftInLastLaneAvx2(__m256i previous, __m256i current) {
  return _mm256_alignr_epi8(current, _mm256_permute2x128_si256(previous, current, 0x21), 14);
}

// Sixteen pixels: Y, the own term quotient (blue for even, red for odd
// pixels) and the finished green, all unclamped 16-bit.
struct Avx2Half {
  __m256i y;
  __m256i ownQuotient;
  __m256i green;
};

// `before` holds the 32 source bytes that start one byte before `source`.
YUV_AVX2_INLINE Avx2Half ConvertHalfAvx2(const BYTE* source, __m256i before,
                                         const Avx2Constants& k) {
  const __m256i own = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
  const __m256i y = _mm256_and_si256(own, k.lowByte);
  // Low byte from `before` (the chroma byte before the pixel), high byte
  // from `own` (its own chroma byte), both made signed around 128.
  const __m256i chroma = _mm256_xor_si256(_mm256_blendv_epi8(before, own, k.highBit), k.chromaBias);
  const __m256i ownQuotient = DivideBy100Avx2(_mm256_maddubs_epi16(k.ownFactors, chroma), k);
  const __m256i greenQuotient = DivideBy100Avx2(_mm256_maddubs_epi16(k.greenFactors, chroma), k);
  return {y, ownQuotient, _mm256_sub_epi16(y, greenQuotient)};
}

// Blue and red are the own quotient for one pixel of a pair and the
// quotient one lane down for the other: the sums land swapped in odd lanes
// and one blend per channel puts them right after narrowing.
YUV_AVX2_INLINE void StorePixelsAvx2(const Avx2Half& first, __m256i firstCarry,
                                     const Avx2Half& second, BYTE* destination,
                                     const Avx2Constants& k) {
  const __m256i ownSums = _mm256_packus_epi16(_mm256_add_epi16(first.y, first.ownQuotient),
                                              _mm256_add_epi16(second.y, second.ownQuotient));
  const __m256i shiftedSums = _mm256_packus_epi16(
      _mm256_add_epi16(first.y, ShiftInLastLaneAvx2(firstCarry, first.ownQuotient)),
      _mm256_add_epi16(second.y, ShiftInLastLaneAvx2(first.ownQuotient, second.ownQuotient)));
  const __m256i green = _mm256_packus_epi16(first.green, second.green);
  const __m256i blue = _mm256_blendv_epi8(ownSums, shiftedSums, k.highBit);
  const __m256i red = _mm256_blendv_epi8(shiftedSums, ownSums, k.highBit);
  // Low byte: green bits 5-3 on top of blue bits 7-3; high byte: red bits
  // 7-3 above green bits 7-6. Masks drop what the 16-bit shifts carry over
  // from the neighbouring byte.
  const __m256i low =
      _mm256_or_si256(_mm256_srli_epi16(_mm256_and_si256(blue, k.top5Bits), 3),
                      _mm256_and_si256(_mm256_slli_epi16(green, 2), k.greenLowBits));
  const __m256i high =
      _mm256_or_si256(_mm256_srli_epi16(_mm256_and_si256(red, k.top5Bits), 1),
                      _mm256_and_si256(_mm256_srli_epi16(green, 6), k.greenHighBits));
  // The 16-to-8 narrowing and this interleave both work within 128-bit
  // halves, so together they leave the pixels in order.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination), _mm256_unpacklo_epi8(low, high));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 32),
                      _mm256_unpackhi_epi8(low, high));
}

YUV_AVX2_INLINE __m256i LoadBeforeAvx2(const BYTE* source, std::size_t pixel) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 2 * pixel - 1));
}

// Pixels [pixel, pixel + 32), pixel even and at least 2; returns the own
// quotients of the last sixteen, to carry into the next step.
YUV_AVX2_INLINE __m256i ConvertStepAvx2(const BYTE* source, BYTE* destination, std::size_t pixel,
                                        __m256i before, __m256i carry, const Avx2Constants& k) {
  const Avx2Half first = ConvertHalfAvx2(source + 2 * pixel, before, k);
  const Avx2Half second =
      ConvertHalfAvx2(source + 2 * pixel + 32, LoadBeforeAvx2(source, pixel + 16), k);
  StorePixelsAvx2(first, carry, second, destination + 2 * pixel, k);
  return second.ownQuotient;
}

__attribute__((target("avx2"))) void ConvertYuvRunAvx2(const BYTE* source, BYTE* destination,
                                                       std::size_t count, BYTE heldV) {
  // The first pair goes one at a time: its even pixel holds `heldV`, not the
  // byte before the run. Runs too short for one step go that way entirely.
  if (count < 2 + AVX2_STEP_PIXELS) {
    ConvertYuvRunScalar(source, destination, 0, count, heldV);
    return;
  }
  ConvertYuvRunScalar(source, destination, 0, 2, heldV);
  const Avx2Constants k = MakeAvx2Constants();
  std::size_t pixel = 2;
  __m256i carry = _mm256_set1_epi16(YuvRedTerm(source[2 * pixel - 1]));
  // The bytes before a step are loaded during the step before it, ahead of
  // its stores: loaded after them, they would wait on stores to the same
  // offset within a page when the destination lies whole pages from the
  // source, as two large heap blocks do.
  __m256i before = LoadBeforeAvx2(source, pixel);
  for (; pixel + 2 * AVX2_STEP_PIXELS <= count; pixel += AVX2_STEP_PIXELS) {
    const __m256i beforeNext = LoadBeforeAvx2(source, pixel + AVX2_STEP_PIXELS);
    carry = ConvertStepAvx2(source, destination, pixel, before, carry, k);
    before = beforeNext;
  }
  if (pixel + AVX2_STEP_PIXELS <= count) {
    ConvertStepAvx2(source, destination, pixel, before, carry, k);
    pixel += AVX2_STEP_PIXELS;
  }
  if (pixel < count) {
    // The last step ends at the run's end (or one short, for an odd count,
    // to start on an even pixel), repeating pixels already written with the
    // same values.
    const std::size_t last = (count - AVX2_STEP_PIXELS) & ~std::size_t{1};
    ConvertStepAvx2(source, destination, last, LoadBeforeAvx2(source, last),
                    _mm256_set1_epi16(YuvRedTerm(source[2 * last - 1])), k);
    ConvertYuvRunScalar(source, destination, last + AVX2_STEP_PIXELS, count, heldV);
  }
}

}  // namespace

void ConvertYuvToRgb555_Avx2(const BYTE* source, BYTE* destination, int width, int height) {
  ConvertYuvFrameInRuns(source, destination, width, height, ConvertYuvRunAvx2);
}

#endif  // __x86_64__
