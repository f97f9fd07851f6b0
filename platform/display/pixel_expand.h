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

// The plain loop: the oracle of the fast path.
void Expand555Reference(const std::uint16_t* source, std::uint32_t* target, int count,
                        WidePixelOrder order);

// The fastest path this machine runs (SSE2 on x86-64), the same words.
void Expand555(const std::uint16_t* source, std::uint32_t* target, int count, WidePixelOrder order);

}  // namespace platform::display
