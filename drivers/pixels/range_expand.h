// Limited-range (studio) YUV 4:2:2 bytes expanded to full range, BT.601:
// the table that defines the expansion, the reference kernel that walks it,
// the fast variants proven equal to it, and the one entry that picks a
// variant for this CPU.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pixels {

// Y 16..235 and chroma 16..240 around 128 spread over 0..255, rounded to the
// nearest (halves away from the middle), clamped. Indexed by the byte.
struct RangeTables {
  std::array<std::uint8_t, 256> luma;
  std::array<std::uint8_t, 256> chroma;
};
const RangeTables& LimitedToFullTables();

// Every kernel takes Y0 U Y1 V bytes starting on a Y byte, `bytes` of them
// (even; an odd last byte is neither read nor written), and writes as many.
// `to` may be `from` (in place), but the two must not overlap otherwise.
using RangeExpandFunction = void (*)(const std::uint8_t* from, std::uint8_t* to, std::size_t bytes);

// One byte at a time through the tables: the oracle for every other kernel.
void ExpandLimitedYuyv_Reference(const std::uint8_t* from, std::uint8_t* to, std::size_t bytes);

#if defined(__x86_64__)
// 16 bytes a step with a 16-bit multiply: runs on every x86-64.
void ExpandLimitedYuyv_Sse2(const std::uint8_t* from, std::uint8_t* to, std::size_t bytes);
// The same, 32 bytes a step: only where the CPU has AVX2.
void ExpandLimitedYuyv_Avx2(const std::uint8_t* from, std::uint8_t* to, std::size_t bytes);
// 64 bytes a step, looked up in the tables themselves (vpermi2b): only where
// the CPU has AVX-512 VBMI.
void ExpandLimitedYuyv_Avx512Vbmi(const std::uint8_t* from, std::uint8_t* to, std::size_t bytes);
#endif
#if defined(__aarch64__)
// 32 bytes a step, looked up in the tables (tbl/tbx): every aarch64 CPU has NEON.
void ExpandLimitedYuyv_Neon(const std::uint8_t* from, std::uint8_t* to, std::size_t bytes);
#endif

// One row per kernel, reference first, then slowest to fastest. `expand` is
// null for a kernel this build's architecture has no code for.
struct RangeExpandVariant {
  const char* name;
  RangeExpandFunction expand;
  bool (*cpuHasIt)();
};
constexpr int RANGE_EXPAND_VARIANT_COUNT = 5;
extern const RangeExpandVariant RANGE_EXPAND_VARIANTS[RANGE_EXPAND_VARIANT_COUNT];

// The fastest row whose code is built and which this CPU runs, looked for
// on the first call only.
const RangeExpandVariant& PickRangeExpandVariant();

// Copies Y0 U Y1 V bytes of limited range (Y 16..235, U and V 16..240) as
// full range, BT.601, in one pass, through the kernel picked once for this
// CPU. In place when `to` is `from`.
void CopyLimitedYuyvAsFull(const std::uint8_t* from, std::uint8_t* to, std::size_t bytes);

}  // namespace pixels
