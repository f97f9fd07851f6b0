// 5-5-5 screen pixels widened to the 32-bit pixels of a window surface, each
// 5-bit channel c becoming c * 255 / 31 as SDL's own conversions do.
#pragma once

#include <cstdint>

namespace platform::display {

// Where red goes in the 32-bit word: bits 16..23 (XRGB8888, ARGB8888) or
// bits 0..7 (XBGR8888, ABGR8888). The top byte is always 0xFF.
enum class WidePixelOrder {
  Xrgb,
  Xbgr,
};

// One 8-bit channel of a 5-bit one: c * 255 / 31, truncated.
constexpr std::uint32_t WidenChannelByScale(std::uint32_t c) { return (c * 1053) >> 7; }

using Expand555Function = void (*)(const std::uint16_t* source, std::uint32_t* target, int count,
                                   WidePixelOrder order);

// The plain loop: the oracle of the fast paths.
void Expand555Reference(const std::uint16_t* source, std::uint32_t* target, int count,
                        WidePixelOrder order);
#if defined(__x86_64__)
// 8 pixels a step in 16-bit lanes: runs on every x86-64.
void Expand555_Sse2(const std::uint16_t* source, std::uint32_t* target, int count,
                    WidePixelOrder order);
// 16 pixels a step, the same arithmetic: only where the CPU has AVX2.
void Expand555_Avx2(const std::uint16_t* source, std::uint32_t* target, int count,
                    WidePixelOrder order);
#endif

// One row per path, reference first, then slowest to fastest; `expand` is
// null for a path this build's architecture has no code for.
struct Expand555Variant {
  const char* name;
  Expand555Function expand;
  bool (*cpuHasIt)();
};
constexpr int EXPAND_555_VARIANT_COUNT = 3;
extern const Expand555Variant EXPAND_555_VARIANTS[EXPAND_555_VARIANT_COUNT];

// The fastest path this machine runs, picked on the first call, the same words.
void Expand555(const std::uint16_t* source, std::uint32_t* target, int count, WidePixelOrder order);

}  // namespace platform::display
