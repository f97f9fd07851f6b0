// The limited-to-full range tables, the reference expansion that walks them,
// the table of kernels and CopyLimitedYuyvAsFull, which runs the kernel
// picked for this CPU.
#include "range_expand.h"

#include <algorithm>
#include <cmath>

namespace camera_core {
namespace {

bool CpuHasBaseline() { return true; }

#if defined(__x86_64__)
bool CpuHasAvx2() { return __builtin_cpu_supports("avx2"); }
// Also true only when the OS saves the 512-bit registers and the mask registers.
bool CpuHasAvx512Vbmi() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}
#endif

}  // namespace

// Both tables are built on the first call and shared read-only from then on; C++ makes that first
// initialization safe when several threads arrive together.
const RangeTables& LimitedToFullTables() {
  static const RangeTables tables = [] {
    RangeTables made{};
    for (int value = 0; value < 256; ++value) {
      const long luma = std::lround((value - 16) * 255.0 / 219.0);
      // Rounded away from 128 on both sides, so 16 and 240 reach 0 and 255.
      const long chroma = 128 + std::lround((value - 128) * 255.0 / 224.0);
      // Bytes outside 16..235 overshoot: 0 gives -19 and 255 gives 278, which the cast alone would
      // wrap to 237 and 22.
      made.luma[value] = static_cast<std::uint8_t>(std::clamp(luma, 0L, 255L));
      // Even a legal 240 needs the clamp: 112 x 255 / 224 = 127.5 rounds to 128, and 128 + 128 =
      // 256 would wrap to 0.
      made.chroma[value] = static_cast<std::uint8_t>(std::clamp(chroma, 0L, 255L));
    }
    return made;
  }();
  return tables;
}

void ExpandLimitedYuyv_Reference(const std::uint8_t* from, std::uint8_t* to, std::size_t bytes) {
  const RangeTables& tables = LimitedToFullTables();
  // Testing at + 1 keeps an odd last byte out and, unlike bytes - 1, cannot wrap when bytes is 0.
  for (std::size_t at = 0; at + 1 < bytes; at += 2) {
    to[at] = tables.luma[from[at]];
    to[at + 1] = tables.chroma[from[at + 1]];
  }
}

// Kernels not built keep a row with a null expand, so the row count and positions match on every
// architecture.
const RangeExpandVariant RANGE_EXPAND_VARIANTS[RANGE_EXPAND_VARIANT_COUNT] = {
    {"reference", ExpandLimitedYuyv_Reference, CpuHasBaseline},
#if defined(__x86_64__)
    {"sse2", ExpandLimitedYuyv_Sse2, CpuHasBaseline},
    {"avx2", ExpandLimitedYuyv_Avx2, CpuHasAvx2},
    {"avx512vbmi", ExpandLimitedYuyv_Avx512Vbmi, CpuHasAvx512Vbmi},
#else
    {"sse2", nullptr, CpuHasBaseline},
    {"avx2", nullptr, CpuHasBaseline},
    {"avx512vbmi", nullptr, CpuHasBaseline},
#endif
#if defined(__aarch64__)
    {"neon", ExpandLimitedYuyv_Neon, CpuHasBaseline},
#else
    {"neon", nullptr, CpuHasBaseline},
#endif
};

const RangeExpandVariant& PickRangeExpandVariant() {
  for (int index = RANGE_EXPAND_VARIANT_COUNT - 1; index > 0; --index) {
    const RangeExpandVariant& variant = RANGE_EXPAND_VARIANTS[index];
    if (variant.expand != nullptr && variant.cpuHasIt()) {
      return variant;
    }
  }
  return RANGE_EXPAND_VARIANTS[0];
}

void CopyLimitedYuyvAsFull(const std::uint8_t* from, std::uint8_t* to, std::size_t bytes) {
  // Picked on the first call; a function-local static is initialised once
  // even when two reads arrive together.
  static const RangeExpandFunction chosen = PickRangeExpandVariant().expand;
  chosen(from, to, bytes);
}

}  // namespace camera_core
