// The YUV 4:2:2 to 5-5-5 frame conversion: ConvertYuvFrame, the one entry
// the tool calls, and behind it the reference kernel, its fast variants and
// the table that names them (for the tests and benchmarks that compare them).
#pragma once

#include <platform.h>

// Every path takes a frame of width x height pixels (both at least 1) whose
// rows are width x 2 bytes without padding, and writes top-down 16-bit 5-5-5
// rows, each padded to a multiple of 4 bytes, to a destination that starts
// 4-byte aligned and does not overlap the source. Each reads exactly
// width x height x 2 source bytes and writes every destination byte,
// padding included, and nothing after it.
using YuvConvertFunction = void (*)(const BYTE* source, BYTE* destination, int width, int height);

// The formula as stated, one pixel at a time: the oracle for every other path.
void ConvertYuvToRgb555_Reference(const BYTE* source, BYTE* destination, int width, int height);

#if defined(__x86_64__)
// 16 pixels a step in 128-bit registers: runs on every x86-64.
void ConvertYuvToRgb555_Sse2(const BYTE* source, BYTE* destination, int width, int height);
// 32 pixels a step in 256-bit registers: only where the CPU has AVX2.
void ConvertYuvToRgb555_Avx2(const BYTE* source, BYTE* destination, int width, int height);
// 64 pixels a step in 512-bit registers: only where the CPU has AVX-512 F and BW.
void ConvertYuvToRgb555_Avx512(const BYTE* source, BYTE* destination, int width, int height);
#endif
#if defined(__aarch64__)
// 32 pixels a step with de-interleaving loads: every aarch64 CPU has NEON.
void ConvertYuvToRgb555_Neon(const BYTE* source, BYTE* destination, int width, int height);
#endif

// One row per path, reference first, then slowest to fastest. `convert` is
// null for a path this build's architecture has no code for.
struct YuvConvertVariant {
  const char* name;
  YuvConvertFunction convert;
  bool (*cpuHasIt)();
};
constexpr int YUV_VARIANT_COUNT = 5;
extern const YuvConvertVariant YUV_CONVERT_VARIANTS[YUV_VARIANT_COUNT];

// The fastest row whose code is built and which this CPU runs, looked for
// on the first call only.
const YuvConvertVariant& PickYuvConvertVariant();

// Converts the YUV 4:2:2 frame of width x height pixels at source into
// top-down 5-5-5 rows, each padded to 4 bytes, at destination, through the
// path picked once for this CPU. A null buffer or a size below 1 writes
// nothing.
void ConvertYuvFrame(const BYTE* source, BYTE* destination, int width, int height);
