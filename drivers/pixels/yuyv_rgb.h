// YUY2 rows straight into the camera's 5-5-5 words (high byte first, top bit
// clear) with libyuv's YUV to RGB arithmetic: the reference, which is
// libyuv's own row function followed by the ARGB packing, a vector variant
// proven equal to it, and the one entry that picks a variant for this CPU.
#pragma once

#include <cstddef>
#include <cstdint>

#include <libyuv.h>

namespace pixels {

// Every kernel reads `pixels` x 2 bytes of Y0 U Y1 V at `yuyv` (`pixels`
// even, or the row's last pair whole) and writes `pixels` x 2 bytes at
// `words`, the colours by `matrix` (libyuv's constants for a range).
using YuyvRgbFunction = void (*)(const std::uint8_t* yuyv, std::uint8_t* words,
                                 const libyuv::YuvConstants* matrix, std::size_t pixels);

// libyuv's best YUY2 to ARGB row for this CPU, a chunk at a time through a
// buffer on the stack, then PackArgbToCameraRgb: the oracle.
void YuyvToCameraRgb_Libyuv(const std::uint8_t* yuyv, std::uint8_t* words,
                            const libyuv::YuvConstants* matrix, std::size_t pixels);
#if defined(__x86_64__)
// 32 pixels a step, libyuv's x86 arithmetic (a 16-bit high multiply for Y,
// byte multiply-adds for U and V, saturating sums, a shift by 6) and the
// packing in one pass; the last pixels of a row by the oracle. Only where
// the CPU has AVX-512 F and BW.
void YuyvToCameraRgb_Avx512(const std::uint8_t* yuyv, std::uint8_t* words,
                            const libyuv::YuvConstants* matrix, std::size_t pixels);
#endif

// One row per kernel, the oracle first. `convert` is null for a kernel this
// build's architecture has no code for.
struct YuyvRgbVariant {
  const char* name;
  YuyvRgbFunction convert;
  bool (*cpuHasIt)();
};
constexpr int YUYV_RGB_VARIANT_COUNT = 2;
extern const YuyvRgbVariant YUYV_RGB_VARIANTS[YUYV_RGB_VARIANT_COUNT];

// The fastest row whose code is built and which this CPU runs, looked for
// on the first call only.
const YuyvRgbVariant& PickYuyvRgbVariant();

// One row of YUY2 as camera 5-5-5 words through the kernel picked once for
// this CPU.
void YuyvToCameraRgb(const std::uint8_t* yuyv, std::uint8_t* words,
                     const libyuv::YuvConstants* matrix, std::size_t pixels);

}  // namespace pixels
