// The reference 5-5-5 byte swap, the table of swap kernels and
// SwapRgb555ToCamera, which runs the one picked for this CPU.
#include "rgb_swap.h"

namespace camera_core {
namespace {

bool CpuHasBaseline() { return true; }

#if defined(__x86_64__)
bool CpuHasAvx2() { return __builtin_cpu_supports("avx2"); }
#endif

}  // namespace

void SwapRgb555ToCamera_Reference(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels) {
  for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
    const std::uint8_t low = from[2 * pixel];
    to[2 * pixel] = static_cast<std::uint8_t>(from[2 * pixel + 1] & 0x7F);
    to[2 * pixel + 1] = low;
  }
}

const RgbSwapVariant RGB_SWAP_VARIANTS[RGB_SWAP_VARIANT_COUNT] = {
    {"reference", SwapRgb555ToCamera_Reference, CpuHasBaseline},
#if defined(__x86_64__)
    {"sse2", SwapRgb555ToCamera_Sse2, CpuHasBaseline},
    {"avx2", SwapRgb555ToCamera_Avx2, CpuHasAvx2},
#else
    {"sse2", nullptr, CpuHasBaseline},
    {"avx2", nullptr, CpuHasBaseline},
#endif
#if defined(__aarch64__)
    {"neon", SwapRgb555ToCamera_Neon, CpuHasBaseline},
#else
    {"neon", nullptr, CpuHasBaseline},
#endif
};

const RgbSwapVariant& PickRgbSwapVariant() {
  for (int index = RGB_SWAP_VARIANT_COUNT - 1; index > 0; --index) {
    const RgbSwapVariant& variant = RGB_SWAP_VARIANTS[index];
    if (variant.swap != nullptr && variant.cpuHasIt()) {
      return variant;
    }
  }
  return RGB_SWAP_VARIANTS[0];
}

void SwapRgb555ToCamera(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels) {
  // Picked on the first call; a function-local static is initialised once
  // even when two reads arrive together.
  static const RgbSwapFunction chosen = PickRgbSwapVariant().swap;
  chosen(from, to, pixels);
}

}  // namespace camera_core
