// libyuv's ARGB pixels (B, G, R, x bytes) packed into the camera's 5-5-5
// words (high byte first, top bit clear): the reference kernel, its vector
// variants and the one entry that picks a variant for this CPU.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pixels {

// Every kernel reads `pixels` x 4 bytes at `argb` and writes `pixels` x 2
// bytes at `words`; the two do not overlap.
using RgbPackFunction = void (*)(const std::uint8_t* argb, std::uint8_t* words, std::size_t pixels);

// One pixel at a time, each channel's top five bits: the oracle for every
// other kernel.
void PackArgbToCameraRgb_Reference(const std::uint8_t* argb, std::uint8_t* words,
                                   std::size_t pixels);
#if defined(__x86_64__)
// 8 pixels a step with shifts and masks: runs on every x86-64.
void PackArgbToCameraRgb_Sse2(const std::uint8_t* argb, std::uint8_t* words, std::size_t pixels);
// 16 pixels a step with byte and word multiply-adds: only where the CPU has AVX2.
void PackArgbToCameraRgb_Avx2(const std::uint8_t* argb, std::uint8_t* words, std::size_t pixels);
// 32 pixels a step, the same multiply-adds and one vpermt2b to narrow and
// swap: only where the CPU has AVX-512 VBMI.
void PackArgbToCameraRgb_Avx512Vbmi(const std::uint8_t* argb, std::uint8_t* words,
                                    std::size_t pixels);
#endif
#if defined(__aarch64__)
// 16 pixels a step with de-interleaving loads: every aarch64 CPU has NEON.
void PackArgbToCameraRgb_Neon(const std::uint8_t* argb, std::uint8_t* words, std::size_t pixels);
#endif

// One row per kernel, reference first, then slowest to fastest. `pack` is
// null for a kernel this build's architecture has no code for.
struct RgbPackVariant {
  const char* name;
  RgbPackFunction pack;
  bool (*cpuHasIt)();
};
constexpr int RGB_PACK_VARIANT_COUNT = 5;
extern const RgbPackVariant RGB_PACK_VARIANTS[RGB_PACK_VARIANT_COUNT];

// The fastest row whose code is built and which this CPU runs, looked for
// on the first call only.
const RgbPackVariant& PickRgbPackVariant();

// ARGB pixels into camera 5-5-5 words through the kernel picked once for
// this CPU.
void PackArgbToCameraRgb(const std::uint8_t* argb, std::uint8_t* words, std::size_t pixels);

}  // namespace pixels
