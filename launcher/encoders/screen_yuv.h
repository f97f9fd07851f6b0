// The 5-5-5 screen as the 4:2:0 Y, Cb and Cr planes libjpeg-turbo encodes
// directly: the reference row kernel, its vector variants and the one frame
// function that picks a variant for this CPU.
#pragma once

#include <cstdint>

namespace launcher {

// Every kernel takes two screen rows of `width` pixels (5-5-5 in the low 15
// bits; `bottom` may be `top`, for the last row of an odd height) and writes
// `width` luma bytes for each at `yTop` and `yBottom` (which may be the same
// row, given the same values twice) and (width + 1) / 2 bytes at `cb` and
// `cr`, one for each 2x2 block. Each channel is first widened as the
// screenshots widen it, (c << 3) | (c >> 2), so the JPEG pictures show the
// PNG ones' colours.
using ScreenYuvFunction = void (*)(const std::uint16_t* top, const std::uint16_t* bottom, int width,
                                   std::uint8_t* yTop, std::uint8_t* yBottom, std::uint8_t* cb,
                                   std::uint8_t* cr);

// One pixel, then one block, at a time: the full-range BT.601 (JFIF) luma of
// each pixel, and the chroma of each block's rounded mean R, G and B (a block
// at the right edge of an odd width repeats its last column, as a JPEG
// encoder pads). The coefficients are in 256ths, the chroma ones at most
// 127/256 so every sum stays in 16 bits: the oracle for every other kernel.
void ScreenRowsToYuv420_Reference(const std::uint16_t* top, const std::uint16_t* bottom, int width,
                                  std::uint8_t* yTop, std::uint8_t* yBottom, std::uint8_t* cb,
                                  std::uint8_t* cr);
#if defined(__x86_64__)
// 16 pixels of each row a step in 16-bit lanes: runs on every x86-64.
void ScreenRowsToYuv420_Sse2(const std::uint16_t* top, const std::uint16_t* bottom, int width,
                             std::uint8_t* yTop, std::uint8_t* yBottom, std::uint8_t* cb,
                             std::uint8_t* cr);
// 32 pixels a step, the same arithmetic: only where the CPU has AVX2.
void ScreenRowsToYuv420_Avx2(const std::uint16_t* top, const std::uint16_t* bottom, int width,
                             std::uint8_t* yTop, std::uint8_t* yBottom, std::uint8_t* cb,
                             std::uint8_t* cr);
// 64 pixels a step: only where the CPU has AVX-512 F and BW.
void ScreenRowsToYuv420_Avx512(const std::uint16_t* top, const std::uint16_t* bottom, int width,
                               std::uint8_t* yTop, std::uint8_t* yBottom, std::uint8_t* cb,
                               std::uint8_t* cr);
#endif
#if defined(__aarch64__)
// 16 pixels a step with narrowing shifts: every aarch64 CPU has NEON.
void ScreenRowsToYuv420_Neon(const std::uint16_t* top, const std::uint16_t* bottom, int width,
                             std::uint8_t* yTop, std::uint8_t* yBottom, std::uint8_t* cb,
                             std::uint8_t* cr);
#endif

// One row per kernel, reference first, then slowest to fastest. `convert`
// is null for a kernel this build's architecture has no code for.
struct ScreenYuvVariant {
  const char* name;
  ScreenYuvFunction convert;
  bool (*cpuHasIt)();
};
constexpr int SCREEN_YUV_VARIANT_COUNT = 5;
extern const ScreenYuvVariant SCREEN_YUV_VARIANTS[SCREEN_YUV_VARIANT_COUNT];

// The fastest row whose code is built and which this CPU runs, looked for
// on the first call only.
const ScreenYuvVariant& PickScreenYuvVariant();

// Bytes of the chroma planes' rows and of the planes, for a picture's size.
constexpr int ScreenChromaWidth(int width) { return (width + 1) / 2; }
constexpr int ScreenChromaHeight(int height) { return (height + 1) / 2; }

// A whole width x height screen (row-major, no padding; both at least 1)
// into tightly packed planes: width x height luma bytes at `y`, and
// ScreenChromaWidth x ScreenChromaHeight bytes at `cb` and at `cr`, through
// the kernel given, or the one picked for this CPU when it is null.
void ScreenToYuv420(const std::uint16_t* pixels, int width, int height, std::uint8_t* y,
                    std::uint8_t* cb, std::uint8_t* cr, ScreenYuvFunction kernel = nullptr);

}  // namespace launcher
