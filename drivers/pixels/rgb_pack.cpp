// The reference ARGB to camera 5-5-5 packing, the table of packing kernels
// and PackArgbToCameraRgb, which runs the one picked for this CPU.
#include "rgb_pack.h"

#include <cpu_variants.h>

namespace pixels {

// The SSE2 and NEON kernels hand their leftover pixels here, so `pixels` may be 0, and nothing is
// then read or written.
void PackArgbToCameraRgb_Reference(const std::uint8_t* argb, std::uint8_t* words,
                                   std::size_t pixels) {
  for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
    const unsigned blue = argb[4 * pixel] >> 3;
    const unsigned green = argb[4 * pixel + 1] >> 3;
    const unsigned red = argb[4 * pixel + 2] >> 3;
    // Blue 8, green 128 and red 255 become 1, 16 and 31, giving 0x7E01, stored as 7E 01.
    const unsigned word = red << 10 | green << 5 | blue;
    words[2 * pixel] = static_cast<std::uint8_t>(word >> 8);
    words[2 * pixel + 1] = static_cast<std::uint8_t>(word);
  }
}

// Rows without code keep their place with a null `pack`, so the count holds on every architecture;
// check `pack` before calling through a row.
const RgbPackVariant RGB_PACK_VARIANTS[RGB_PACK_VARIANT_COUNT] = {
    {"reference", PackArgbToCameraRgb_Reference, CpuHasBaseline},
#if defined(__x86_64__)
    {"sse2", PackArgbToCameraRgb_Sse2, CpuHasBaseline},
    {"avx2", PackArgbToCameraRgb_Avx2, CpuHasAvx2},
    {"avx512vbmi", PackArgbToCameraRgb_Avx512Vbmi, CpuHasAvx512Vbmi},
#else
    {"sse2", nullptr, CpuHasBaseline},
    {"avx2", nullptr, CpuHasBaseline},
    {"avx512vbmi", nullptr, CpuHasBaseline},
#endif
#if defined(__aarch64__)
    {"neon", PackArgbToCameraRgb_Neon, CpuHasBaseline},
#else
    {"neon", nullptr, CpuHasBaseline},
#endif
};

const RgbPackVariant& PickRgbPackVariant() {
  return PickCpuVariant<&RgbPackVariant::pack, RGB_PACK_VARIANTS>();
}

// YuyvToCameraRgb_Libyuv calls this once per chunk of at most 1024 pixels, so any cost added to
// the pick recurs within a row.
void PackArgbToCameraRgb(const std::uint8_t* argb, std::uint8_t* words, std::size_t pixels) {
  PickRgbPackVariant().pack(argb, words, pixels);
}

}  // namespace pixels
