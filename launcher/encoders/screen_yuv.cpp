// The reference 5-5-5 screen to 4:2:0 planes kernel, the table of kernels and
// ScreenToYuv420, which runs the one picked for this CPU over a picture.
#include "encoders/screen_yuv.h"

#include <cpu_variants.h>

#include <cstddef>

namespace launcher {
namespace {

struct Rgb {
  unsigned red, green, blue;
};

// The screenshots' widening: 0 stays 0 and 31 becomes 255.
constexpr unsigned Widen(unsigned channel) { return (channel << 3) | (channel >> 2); }

constexpr Rgb WidenPixel(std::uint16_t pixel) {
  return {Widen((pixel >> 10) & 0x1F), Widen((pixel >> 5) & 0x1F), Widen(pixel & 0x1F)};
}

// 0.299, 0.587 and 0.114 in 256ths (summing to 256, so white stays 255),
// rounded to nearest.
constexpr std::uint8_t Luma(Rgb c) {
  return static_cast<std::uint8_t>((77 * c.red + 150 * c.green + 29 * c.blue + 128) >> 8);
}

// 128 + 0.5 B - 0.331 G - 0.169 R and 128 + 0.5 R - 0.419 G - 0.081 B, in
// 256ths with 127 for the half (so the largest is 255, not 256), the offset
// and the rounding in 0x8080. The sum is never negative.
constexpr std::uint8_t ChromaBlue(Rgb c) {
  return static_cast<std::uint8_t>((127 * c.blue + 0x8080 - 84 * c.green - 43 * c.red) >> 8);
}
constexpr std::uint8_t ChromaRed(Rgb c) {
  return static_cast<std::uint8_t>((127 * c.red + 0x8080 - 107 * c.green - 20 * c.blue) >> 8);
}

// The rounded mean of four widened pixels, channel by channel.
constexpr Rgb BlockMean(Rgb a, Rgb b, Rgb c, Rgb d) {
  return {(a.red + b.red + c.red + d.red + 2) >> 2,
          (a.green + b.green + c.green + d.green + 2) >> 2,
          (a.blue + b.blue + c.blue + d.blue + 2) >> 2};
}

}  // namespace

void ScreenRowsToYuv420_Reference(const std::uint16_t* top, const std::uint16_t* bottom, int width,
                                  std::uint8_t* yTop, std::uint8_t* yBottom, std::uint8_t* cb,
                                  std::uint8_t* cr) {
  for (int x = 0; x < width; x += 2) {
    const int right = x + 1 < width ? x + 1 : x;
    const Rgb a = WidenPixel(top[x]);
    const Rgb b = WidenPixel(top[right]);
    const Rgb c = WidenPixel(bottom[x]);
    const Rgb d = WidenPixel(bottom[right]);
    yTop[x] = Luma(a);
    yBottom[x] = Luma(c);
    if (right != x) {
      yTop[right] = Luma(b);
      yBottom[right] = Luma(d);
    }
    const Rgb mean = BlockMean(a, b, c, d);
    cb[x / 2] = ChromaBlue(mean);
    cr[x / 2] = ChromaRed(mean);
  }
}

const ScreenYuvVariant SCREEN_YUV_VARIANTS[SCREEN_YUV_VARIANT_COUNT] = {
    {"reference", ScreenRowsToYuv420_Reference, CpuHasBaseline},
#if defined(__x86_64__)
    {"sse2", ScreenRowsToYuv420_Sse2, CpuHasBaseline},
    {"avx2", ScreenRowsToYuv420_Avx2, CpuHasAvx2},
    {"avx512", ScreenRowsToYuv420_Avx512, CpuHasAvx512Bw},
#else
    {"sse2", nullptr, CpuHasBaseline},
    {"avx2", nullptr, CpuHasBaseline},
    {"avx512", nullptr, CpuHasBaseline},
#endif
#if defined(__aarch64__)
    {"neon", ScreenRowsToYuv420_Neon, CpuHasBaseline},
#else
    {"neon", nullptr, CpuHasBaseline},
#endif
};

const ScreenYuvVariant& PickScreenYuvVariant() {
  return PickCpuVariant<&ScreenYuvVariant::convert, SCREEN_YUV_VARIANTS>();
}

void ScreenToYuv420(const std::uint16_t* pixels, int width, int height, std::uint8_t* y,
                    std::uint8_t* cb, std::uint8_t* cr, ScreenYuvFunction kernel) {
  if (!kernel) {
    kernel = PickScreenYuvVariant().convert;
  }
  const auto w = static_cast<std::size_t>(width);
  const auto chromaWidth = static_cast<std::size_t>(ScreenChromaWidth(width));
  for (int row = 0; row < height; row += 2) {
    // The last row of an odd height pairs with itself.
    const int below = row + 1 < height ? row + 1 : row;
    kernel(pixels + row * w, pixels + below * w, width, y + row * w, y + below * w,
           cb + (row / 2) * chromaWidth, cr + (row / 2) * chromaWidth);
  }
}

}  // namespace launcher
