// The limited-to-full range tables, the reference expansion that walks them,
// the table of kernels and CopyLimitedYuyvAsFull, which runs the kernel
// picked for this CPU.
#include "range_expand.h"

#include <cpu_variants.h>

#include <algorithm>
#include <cmath>

namespace pixels {

// Builds both tables once, on the first call, as a function-local static, so later calls and
// concurrent first calls share one finished copy. The reference kernel reads them for each byte,
// and the other kernels must match them.
const RangeTables& LimitedToFullTables() {
  static const RangeTables tables = [] {
    RangeTables made{};
    for (int value = 0; value < 256; ++value) {
      const long luma = std::lround((value - 16) * 255.0 / 219.0);
      // Rounded away from 128 on both sides, so 16 and 240 reach 0 and 255.
      const long chroma = 128 + std::lround((value - 128) * 255.0 / 224.0);
      // Clamped before narrowing, because bytes outside the nominal range overshoot: luma 0 gives
      // -19, which the cast alone would wrap to 237, and chroma 240 gives 128 + 128 = 256, which
      // would wrap to 0.
      made.luma[value] = static_cast<std::uint8_t>(std::clamp(luma, 0L, 255L));
      made.chroma[value] = static_cast<std::uint8_t>(std::clamp(chroma, 0L, 255L));
    }
    return made;
  }();
  return tables;
}

void ExpandLimitedYuyv_Reference(const std::uint8_t* from, std::uint8_t* to, std::size_t bytes) {
  const RangeTables& tables = LimitedToFullTables();
  // Testing at + 1 leaves an odd last byte alone and, unlike bytes - 1, cannot wrap when bytes is
  // 0.
  for (std::size_t at = 0; at + 1 < bytes; at += 2) {
    to[at] = tables.luma[from[at]];
    to[at + 1] = tables.chroma[from[at + 1]];
  }
}

// Kernels of other architectures keep a row with a null expand, so the row count and order are the
// same in every build.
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
  return PickCpuVariant<&RangeExpandVariant::expand, RANGE_EXPAND_VARIANTS>();
}

void CopyLimitedYuyvAsFull(const std::uint8_t* from, std::uint8_t* to, std::size_t bytes) {
  PickRangeExpandVariant().expand(from, to, bytes);
}

}  // namespace pixels
