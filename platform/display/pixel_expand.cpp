// 5-5-5 screen pixels widened to the 32-bit pixels of a window surface.
#include "display/pixel_expand.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::display {
namespace {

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
  for (int i = 0; i < count; ++i) {
    target[i] = WidePixel(source[i], order);
  }
}

void Expand555(const std::uint16_t* source, std::uint32_t* target, int count,
               WidePixelOrder order) {
  int i = 0;
#if defined(__SSE2__)
  // Eight pixels a step in 16-bit lanes: each channel isolated, widened by
  // the multiply and shift of WidenChannelByScale (c * 1053 fits 16 bits), then
  // interleaved as low half (blue | green << 8) and high half (red | 0xFF00).
  const __m128i five = _mm_set1_epi16(31);
  const __m128i widen = _mm_set1_epi16(1053);
  const __m128i opaque = _mm_set1_epi16(static_cast<short>(0xFF00));
  for (; i + 8 <= count; i += 8) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    const __m128i red =
        _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(pixels, 10), five), widen), 7);
    const __m128i green =
        _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(pixels, 5), five), widen), 7);
    const __m128i blue = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(pixels, five), widen), 7);
    const __m128i first = order == WidePixelOrder::Xrgb ? blue : red;
    const __m128i third = order == WidePixelOrder::Xrgb ? red : blue;
    const __m128i low = _mm_or_si128(first, _mm_slli_epi16(green, 8));
    const __m128i high = _mm_or_si128(third, opaque);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), _mm_unpacklo_epi16(low, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i + 4), _mm_unpackhi_epi16(low, high));
  }
#endif
  for (; i < count; ++i) {
    target[i] = WidePixel(source[i], order);
  }
}

}  // namespace platform::display
