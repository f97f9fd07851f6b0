// The SSE2 path of the YUV 4:2:2 to 5-5-5 conversion: 16 pixels a step in
// the instructions every x86-64 CPU has.
#include "yuv_convert.h"

#if defined(__x86_64__)

#include <emmintrin.h>

#include "yuv_convert_runs.h"

namespace {

constexpr std::size_t SSE2_STEP_PIXELS = 16;

// Per 16-bit lane pair (even pixel, odd pixel). The even pixel owns U and
// follows a V; the odd pixel owns V and follows its U.
constexpr std::int32_t SSE2_OWN_FACTORS = (137 << 16) | 173;
constexpr std::int32_t SSE2_BEFORE_FACTORS = (173 << 16) | 137;
constexpr std::int32_t SSE2_GREEN_OWN_FACTORS = (70 << 16) | 33;
constexpr std::int32_t SSE2_GREEN_BEFORE_FACTORS = (33 << 16) | 70;

struct Sse2Constants {
  __m128i lowByte;
  __m128i chromaMiddle;
  __m128i ownFactors;
  __m128i beforeFactors;
  __m128i greenOwnFactors;
  __m128i greenBeforeFactors;
  __m128i reciprocal;
  __m128i oddBytes;
  __m128i top5Bits;
  __m128i greenLowBits;
  __m128i greenHighBits;
};

inline Sse2Constants MakeSse2Constants() {
  return {_mm_set1_epi16(0x00FF),
          _mm_set1_epi16(128),
          _mm_set1_epi32(SSE2_OWN_FACTORS),
          _mm_set1_epi32(SSE2_BEFORE_FACTORS),
          _mm_set1_epi32(SSE2_GREEN_OWN_FACTORS),
          _mm_set1_epi32(SSE2_GREEN_BEFORE_FACTORS),
          _mm_set1_epi16(static_cast<short>(YUV_RECIPROCAL_100)),
          _mm_set1_epi16(static_cast<short>(0xFF00)),
          _mm_set1_epi8(static_cast<char>(0xF8)),
          _mm_set1_epi8(static_cast<char>(0xE0)),
          _mm_set1_epi8(0x03)};
}

inline __m128i DivideBy100Sse2(__m128i term, const Sse2Constants& k) {
  const __m128i floorQuotient =
      _mm_srai_epi16(_mm_mulhi_epi16(term, k.reciprocal), YUV_RECIPROCAL_SHIFT);
  return _mm_sub_epi16(floorQuotient, _mm_srai_epi16(term, 15));
}

struct Sse2Half {
  __m128i ownSum;     // Y + blue term (even pixel) or red term (odd pixel)
  __m128i beforeSum;  // Y + red term (even pixel) or blue term (odd pixel)
  __m128i green;
};

// Eight pixels. `before` holds the 16 source bytes that start two bytes
// before `source`: lane j is pixel j - 1, its chroma byte the one before
// pixel j.
inline Sse2Half ConvertHalfSse2(const BYTE* source, __m128i before, const Sse2Constants& k) {
  const __m128i own = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
  const __m128i y = _mm_and_si128(own, k.lowByte);
  const __m128i ownChroma = _mm_sub_epi16(_mm_srli_epi16(own, 8), k.chromaMiddle);
  const __m128i beforeChroma = _mm_sub_epi16(_mm_srli_epi16(before, 8), k.chromaMiddle);
  const __m128i ownQuotient = DivideBy100Sse2(_mm_mullo_epi16(ownChroma, k.ownFactors), k);
  const __m128i beforeQuotient = DivideBy100Sse2(_mm_mullo_epi16(beforeChroma, k.beforeFactors), k);
  const __m128i greenTerm = _mm_add_epi16(_mm_mullo_epi16(ownChroma, k.greenOwnFactors),
                                          _mm_mullo_epi16(beforeChroma, k.greenBeforeFactors));
  return {_mm_add_epi16(y, ownQuotient), _mm_add_epi16(y, beforeQuotient),
          _mm_sub_epi16(y, DivideBy100Sse2(greenTerm, k))};
}

inline void StorePixelsSse2(const Sse2Half& first, const Sse2Half& second, BYTE* destination,
                            const Sse2Constants& k) {
  const __m128i ownSums = _mm_packus_epi16(first.ownSum, second.ownSum);
  const __m128i beforeSums = _mm_packus_epi16(first.beforeSum, second.beforeSum);
  const __m128i green = _mm_packus_epi16(first.green, second.green);
  // Blue and red sit swapped in the odd bytes: exchange them there.
  const __m128i swap = _mm_and_si128(_mm_xor_si128(ownSums, beforeSums), k.oddBytes);
  const __m128i blue = _mm_xor_si128(ownSums, swap);
  const __m128i red = _mm_xor_si128(beforeSums, swap);
  const __m128i low = _mm_or_si128(_mm_srli_epi16(_mm_and_si128(blue, k.top5Bits), 3),
                                   _mm_and_si128(_mm_slli_epi16(green, 2), k.greenLowBits));
  const __m128i high = _mm_or_si128(_mm_srli_epi16(_mm_and_si128(red, k.top5Bits), 1),
                                    _mm_and_si128(_mm_srli_epi16(green, 6), k.greenHighBits));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), _mm_unpacklo_epi8(low, high));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 16), _mm_unpackhi_epi8(low, high));
}

inline __m128i LoadBeforeSse2(const BYTE* source, std::size_t pixel) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * pixel - 2));
}

// Pixels [pixel, pixel + 16), pixel even and at least 2.
inline void ConvertStepSse2(const BYTE* source, BYTE* destination, std::size_t pixel,
                            __m128i before, const Sse2Constants& k) {
  const Sse2Half first = ConvertHalfSse2(source + 2 * pixel, before, k);
  const Sse2Half second =
      ConvertHalfSse2(source + 2 * pixel + 16, LoadBeforeSse2(source, pixel + 8), k);
  StorePixelsSse2(first, second, destination + 2 * pixel, k);
}

void ConvertYuvRunSse2(const BYTE* source, BYTE* destination, std::size_t count, BYTE heldV) {
  // As in the AVX2 path: the first pair one at a time (it holds `heldV`),
  // the bytes before a step loaded ahead of the previous step's stores, and
  // a last step that ends at the run's end.
  if (count < 2 + SSE2_STEP_PIXELS) {
    ConvertYuvRunScalar(source, destination, 0, count, heldV);
    return;
  }
  ConvertYuvRunScalar(source, destination, 0, 2, heldV);
  const Sse2Constants k = MakeSse2Constants();
  std::size_t pixel = 2;
  __m128i before = LoadBeforeSse2(source, pixel);
  for (; pixel + 2 * SSE2_STEP_PIXELS <= count; pixel += SSE2_STEP_PIXELS) {
    const __m128i beforeNext = LoadBeforeSse2(source, pixel + SSE2_STEP_PIXELS);
    ConvertStepSse2(source, destination, pixel, before, k);
    before = beforeNext;
  }
  if (pixel + SSE2_STEP_PIXELS <= count) {
    ConvertStepSse2(source, destination, pixel, before, k);
    pixel += SSE2_STEP_PIXELS;
  }
  if (pixel < count) {
    const std::size_t last = (count - SSE2_STEP_PIXELS) & ~std::size_t{1};
    ConvertStepSse2(source, destination, last, LoadBeforeSse2(source, last), k);
    ConvertYuvRunScalar(source, destination, last + SSE2_STEP_PIXELS, count, heldV);
  }
}

}  // namespace

void ConvertYuvToRgb555_Sse2(const BYTE* source, BYTE* destination, int width, int height) {
  ConvertYuvFrameInRuns(source, destination, width, height, ConvertYuvRunSse2);
}

#endif  // __x86_64__
