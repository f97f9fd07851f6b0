// The reference YUV 4:2:2 to 5-5-5 kernel, the table of paths, and
// ConvertYuvFrame, which checks its arguments and runs the path picked for
// this CPU.
#include "yuv_convert.h"

#include <cpu_variants.h>

#include <cstdint>

#include "yuv_convert_runs.h"

void ConvertYuvToRgb555_Reference(const BYTE* source, BYTE* destination, int width, int height) {
  // The chroma pair is held across pixels and rows: an even pixel is drawn
  // with the V of the pair before it, the very first pixel with V = 0.
  std::int32_t u = 0;
  std::int32_t v = 0;
  BYTE* out = destination;
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const std::int32_t y = *source++;
      if ((column & 1) == 0) {
        u = *source++;
      } else {
        v = *source++;
      }
      const WORD pixel = ConvertYuvPixel(y, u, v);
      out[0] = static_cast<BYTE>(pixel);
      out[1] = static_cast<BYTE>(pixel >> 8);
      out += 2;
    }
    if ((out - destination) % 4 != 0) {
      out[0] = 0;
      out[1] = 0;
      out += 2;
    }
  }
}

const YuvConvertVariant YUV_CONVERT_VARIANTS[YUV_VARIANT_COUNT] = {
    {"reference", ConvertYuvToRgb555_Reference, CpuHasBaseline},
#if defined(__x86_64__)
    {"sse2", ConvertYuvToRgb555_Sse2, CpuHasBaseline},
    {"avx2", ConvertYuvToRgb555_Avx2, CpuHasAvx2},
    {"avx512", ConvertYuvToRgb555_Avx512, CpuHasAvx512Bw},
#else
    {"sse2", nullptr, CpuHasBaseline},
    {"avx2", nullptr, CpuHasBaseline},
    {"avx512", nullptr, CpuHasBaseline},
#endif
#if defined(__aarch64__)
    {"neon", ConvertYuvToRgb555_Neon, CpuHasBaseline},
#else
    {"neon", nullptr, CpuHasBaseline},
#endif
};

const YuvConvertVariant& PickYuvConvertVariant() {
  return PickCpuVariant<&YuvConvertVariant::convert, YUV_CONVERT_VARIANTS>();
}

void ConvertYuvFrame(const BYTE* source, BYTE* destination, int width, int height) {
  if (source == nullptr || destination == nullptr || width <= 0 || height <= 0) {
    return;
  }
  PickYuvConvertVariant().convert(source, destination, width, height);
}
