// 5-5-5 screen pixels widened to the 32-bit pixels of a window surface.
#include "display/pixel_expand.h"

#include <cpu_variants.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform::display {
namespace {

// Turns rows of 16-bit 5-5-5 pixels into opaque 32-bit words, in either red-blue order. Expand555
// hands the whole row to one entry of the variant table, and the entries give the same words,
// differing only in how many pixels they take a step. The wide loops convert full blocks only and
// pass what is left down: AVX2 to SSE2, SSE2 to the plain loop, so a row of 29 goes as 16, 8 and
// 5. No state is kept between calls. A change to the arithmetic here has to be made in both vector
// loops too.
inline std::uint32_t WidePixel(std::uint16_t pixel, WidePixelOrder order) {
  const std::uint32_t red = WidenChannelByScale((pixel >> 10) & 31);
  const std::uint32_t green = WidenChannelByScale((pixel >> 5) & 31);
  const std::uint32_t blue = WidenChannelByScale(pixel & 31);
  return order == WidePixelOrder::Xrgb ? 0xFF000000u | red << 16 | green << 8 | blue
                                       : 0xFF000000u | blue << 16 | green << 8 | red;
}

}  // namespace

void Expand555Reference(const std::uint16_t* source, std::uint32_t* target, int count,
                        WidePixelOrder order) {
  // A count of zero or less writes nothing, which the SSE2 path relies on when its blocks leave no
  // remainder.
  for (int i = 0; i < count; ++i) {
    target[i] = WidePixel(source[i], order);
  }
}

#if defined(__x86_64__)

void Expand555_Sse2(const std::uint16_t* source, std::uint32_t* target, int count,
                    WidePixelOrder order) {
  int i = 0;
  // Eight pixels a step in 16-bit lanes: each channel isolated, widened by
  // the multiply and shift of WidenChannel (c * 1053 fits 16 bits), then
  // interleaved as low half (blue | green << 8) and high half (red | 0xFF00).
  const __m128i five = _mm_set1_epi16(31);
  // The largest product is 31 * 1053 = 32643, so the low 16 bits that mullo keeps are the whole of
  // it; shifted right by 7 it gives 255.
  const __m128i widen = _mm_set1_epi16(1053);
  const __m128i opaque = _mm_set1_epi16(static_cast<short>(0xFF00));
  // Testing the end of the block, not its start, keeps loads and stores within count pixels.
  for (; i + 8 <= count; i += 8) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    // The mask after the shift drops bit 15 of the source, so its value never reaches red.
    const __m128i red =
        _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(pixels, 10), five), widen), 7);
    const __m128i green =
        _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(pixels, 5), five), widen), 7);
    const __m128i blue = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(pixels, five), widen), 7);
    // The order only swaps which channel sits in bits 0..7 and which in bits 16..23; green and the
    // top byte stay put.
    const __m128i first = order == WidePixelOrder::Xrgb ? blue : red;
    const __m128i third = order == WidePixelOrder::Xrgb ? red : blue;
    const __m128i low = _mm_or_si128(first, _mm_slli_epi16(green, 8));
    const __m128i high = _mm_or_si128(third, opaque);
    // Each low lane lands below its high lane: 0x7C00 in Xrgb order has low 0x0000 and high
    // 0xFFFF, making 0xFFFF0000.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), _mm_unpacklo_epi16(low, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i + 4), _mm_unpackhi_epi16(low, high));
  }
  Expand555Reference(source + i, target + i, count - i, order);
}

// The attribute allows AVX2 instructions in this function alone, so it must be reached only after
// the CPU check in its table row.
__attribute__((target("avx2"))) void Expand555_Avx2(const std::uint16_t* source,
                                                    std::uint32_t* target, int count,
                                                    WidePixelOrder order) {
  int i = 0;
  const __m256i five = _mm256_set1_epi16(31);
  const __m256i widen = _mm256_set1_epi16(1053);
  const __m256i opaque = _mm256_set1_epi16(static_cast<short>(0xFF00));
  for (; i + 16 <= count; i += 16) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
    const __m256i red = _mm256_srli_epi16(
        _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi16(pixels, 10), five), widen), 7);
    const __m256i green = _mm256_srli_epi16(
        _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi16(pixels, 5), five), widen), 7);
    const __m256i blue =
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_and_si256(pixels, five), widen), 7);
    const __m256i first = order == WidePixelOrder::Xrgb ? blue : red;
    const __m256i third = order == WidePixelOrder::Xrgb ? red : blue;
    const __m256i low = _mm256_or_si256(first, _mm256_slli_epi16(green, 8));
    const __m256i high = _mm256_or_si256(third, opaque);
    // The interleaving works within 128-bit halves: pixels 0-3 and 8-11,
    // then 4-7 and 12-15, put in order by taking the halves across.
    const __m256i lows = _mm256_unpacklo_epi16(low, high);
    const __m256i highs = _mm256_unpackhi_epi16(low, high);
    // Selector 0x20 joins the two lower halves, pixels 0-3 and 4-7; 0x31 below joins the upper
    // ones, 8-11 and 12-15.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + i),
                        _mm256_permute2x128_si256(lows, highs, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + i + 8),
                        _mm256_permute2x128_si256(lows, highs, 0x31));
  }
  Expand555_Sse2(source + i, target + i, count - i, order);
}

#endif  // __x86_64__

// Without x86-64 the rows stay, with null functions, so the table has the same names and length on
// every architecture.
const Expand555Variant EXPAND_555_VARIANTS[EXPAND_555_VARIANT_COUNT] = {
    {"reference", Expand555Reference, CpuHasBaseline},
#if defined(__x86_64__)
    {"sse2", Expand555_Sse2, CpuHasBaseline},
    {"avx2", Expand555_Avx2, CpuHasAvx2},
#else
    {"sse2", nullptr, CpuHasBaseline},
    {"avx2", nullptr, CpuHasBaseline},
#endif
};

void Expand555(const std::uint16_t* source, std::uint32_t* target, int count,
               WidePixelOrder order) {
  PickCpuVariant<&Expand555Variant::expand, EXPAND_555_VARIANTS>().expand(source, target, count,
                                                                          order);
}

}  // namespace platform::display
