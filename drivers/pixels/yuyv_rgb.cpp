// The oracle YUY2 to camera 5-5-5 row (libyuv's own row function, then the
// ARGB packing), the table of kernels and YuyvToCameraRgb, which runs the
// one picked for this CPU.
#include "yuyv_rgb.h"

#include <cpu_variants.h>
#include <libyuv/row.h>

#include <algorithm>

#include "rgb_pack.h"

namespace pixels {
namespace {

// Pixels through ARGB at a time: their ARGB (4 KB) stays in the
// first-level cache until it is packed, and costs no allocation.
constexpr std::size_t YUYV_RGB_CHUNK_PIXELS = 1024;

// libyuv's row functions from YUY2 to ARGB that this CPU runs best: one for
// widths in whole steps of its vectors, one for any width (which copies the
// last part of a row through a small buffer of its own). The same
// arithmetic as its I422 rows, so the output is what splitting into planes
// first gave, without the split.
using YuyvToArgbRow = void (*)(const std::uint8_t* yuyv, std::uint8_t* argb,
                               const libyuv::YuvConstants* matrix, int width);
struct YuyvToArgbRows {
  YuyvToArgbRow whole;
  YuyvToArgbRow any;
  std::size_t step;  // pixels a vector of `whole` takes
};

YuyvToArgbRows PickYuyvToArgbRows() {
#if defined(HAS_YUY2TOARGBROW_AVX2)
  if (libyuv::TestCpuFlag(libyuv::kCpuHasAVX2)) {
    return {libyuv::YUY2ToARGBRow_AVX2, libyuv::YUY2ToARGBRow_Any_AVX2, 16};
  }
#endif
#if defined(HAS_YUY2TOARGBROW_SSSE3)
  if (libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3)) {
    return {libyuv::YUY2ToARGBRow_SSSE3, libyuv::YUY2ToARGBRow_Any_SSSE3, 8};
  }
#endif
#if defined(HAS_YUY2TOARGBROW_NEON)
  if (libyuv::TestCpuFlag(libyuv::kCpuHasNEON)) {
    return {libyuv::YUY2ToARGBRow_NEON, libyuv::YUY2ToARGBRow_Any_NEON, 8};
  }
#endif
  return {libyuv::YUY2ToARGBRow_C, libyuv::YUY2ToARGBRow_C, 1};
}

}  // namespace

void YuyvToCameraRgb_Libyuv(const std::uint8_t* yuyv, std::uint8_t* words,
                            const libyuv::YuvConstants* matrix, std::size_t pixels) {
  static const YuyvToArgbRows toArgb = PickYuyvToArgbRows();
  alignas(64) std::uint8_t argb[YUYV_RGB_CHUNK_PIXELS * 4];
  for (std::size_t done = 0; done < pixels; done += YUYV_RGB_CHUNK_PIXELS) {
    const std::size_t count = std::min(YUYV_RGB_CHUNK_PIXELS, pixels - done);
    const YuyvToArgbRow row = count % toArgb.step == 0 ? toArgb.whole : toArgb.any;
    row(yuyv + done * 2, argb, matrix, static_cast<int>(count));
    PackArgbToCameraRgb(argb, words + done * 2, count);
  }
}

const YuyvRgbVariant YUYV_RGB_VARIANTS[YUYV_RGB_VARIANT_COUNT] = {
    {"libyuv", YuyvToCameraRgb_Libyuv, CpuHasBaseline},
#if defined(__x86_64__)
    {"avx512", YuyvToCameraRgb_Avx512, CpuHasAvx512Bw},
#else
    {"avx512", nullptr, CpuHasBaseline},
#endif
};

const YuyvRgbVariant& PickYuyvRgbVariant() {
  return PickCpuVariant<&YuyvRgbVariant::convert, YUYV_RGB_VARIANTS>();
}

void YuyvToCameraRgb(const std::uint8_t* yuyv, std::uint8_t* words,
                     const libyuv::YuvConstants* matrix, std::size_t pixels) {
  PickYuyvRgbVariant().convert(yuyv, words, matrix, pixels);
}

}  // namespace pixels
