// 5-5-5 words from libyuv's order (little-endian, alpha bit set) into the
// camera's (high byte first, top bit clear): the reference kernel, its
// vector variants and the one entry that picks a variant for this CPU.
#pragma once

#include <cstddef>
#include <cstdint>

namespace camera_core {

// Every kernel reads `pixels` words at `from` and writes as many at `to`;
// `to` may be `from` (in place), but the two must not overlap otherwise.
using RgbSwapFunction = void (*)(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels);

// One word at a time: the oracle for every other kernel.
void SwapRgb555ToCamera_Reference(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels);
#if defined(__x86_64__)
// 8 words a step: runs on every x86-64.
void SwapRgb555ToCamera_Sse2(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels);
// 16 words a step: only where the CPU has AVX2.
void SwapRgb555ToCamera_Avx2(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels);
#endif
#if defined(__aarch64__)
// 8 words a step: every aarch64 CPU has NEON.
void SwapRgb555ToCamera_Neon(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels);
#endif

// One row per kernel, reference first, then slowest to fastest. `swap` is
// null for a kernel this build's architecture has no code for.
struct RgbSwapVariant {
  const char* name;
  RgbSwapFunction swap;
  bool (*cpuHasIt)();
};
constexpr int RGB_SWAP_VARIANT_COUNT = 4;
extern const RgbSwapVariant RGB_SWAP_VARIANTS[RGB_SWAP_VARIANT_COUNT];

// The fastest row whose code is built and which this CPU runs.
const RgbSwapVariant& PickRgbSwapVariant();

// The words at `from` into the camera's order at `to`, through the kernel
// picked once for this CPU. In place when `to` is `from`.
void SwapRgb555ToCamera(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels);

}  // namespace camera_core
