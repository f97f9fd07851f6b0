// What the YUV conversion paths share: the pixel formula (the one statement
// of it, which the reference loops over and the fast paths use for the ends
// of a run), the exact division by 100 the vector paths use, and how a frame
// is cut into runs of pixels for a run kernel.
#pragma once

#include <cstddef>
#include <cstdint>

#include <platform.h>

// A truncating division by 100 of any 16-bit value, as the vector paths do it:
// the high half of t x 20972 (20972 = ceil(2^21 / 100)), shifted right by 5
// more, is floor(t / 100) over the whole 16-bit range; one more for a
// negative t turns the floor into truncation toward zero. The three colour
// terms, 137(V - 128), 173(U - 128) and 33(U - 128) + 70(V - 128), all fit.
constexpr std::int32_t YUV_RECIPROCAL_100 = 20972;
constexpr int YUV_RECIPROCAL_SHIFT = 5;

constexpr std::int16_t DivideBy100Truncating(std::int16_t term) {
  const std::int32_t high = (static_cast<std::int32_t>(term) * YUV_RECIPROCAL_100) >> 16;
  return static_cast<std::int16_t>((high >> YUV_RECIPROCAL_SHIFT) - (term < 0 ? -1 : 0));
}

// The red term of a chroma value V: what a vector path carries into the
// first pixel of a block from the odd pixel before it.
constexpr std::int16_t YuvRedTerm(std::int32_t v) {
  return DivideBy100Truncating(static_cast<std::int16_t>(137 * (v - 128)));
}

// Limits to at most 255 first, then to at least 0.
constexpr std::int32_t ClampYuvChannel(std::int32_t value) {
  if (value > 255) {
    value = 255;
  }
  if (value < 0) {
    value = 0;
  }
  return value;
}

// One pixel: the factors 1.37, 0.33, 0.70 and 1.73 scaled by 100; 13184 is
// 128 x (33 + 70). Integer division truncates toward zero, on each whole
// term. Red in bits 14-10, green in 9-5, blue in 4-0, bit 15 zero.
constexpr WORD ConvertYuvPixel(std::int32_t y, std::int32_t u, std::int32_t v) {
  const std::int32_t r = ClampYuvChannel(y + (137 * (v - 128)) / 100);
  const std::int32_t g = ClampYuvChannel(y - (33 * u + 70 * v - 13184) / 100);
  const std::int32_t b = ClampYuvChannel(y + (173 * (u - 128)) / 100);
  return static_cast<WORD>(((r & 0xF8) << 7) | ((g & 0xF8) << 2) | (b >> 3));
}

// Pixels [first, end) of a run that starts at an even column, one at a time;
// first is even. The pixel before `first` is odd, so its chroma byte is the
// V held for `first`; at the run's start that is `heldV`.
inline void ConvertYuvRunScalar(const BYTE* source, BYTE* destination, std::size_t first,
                                std::size_t end, BYTE heldV) {
  std::int32_t u = 0;
  std::int32_t v = first == 0 ? heldV : source[2 * first - 1];
  for (std::size_t pixel = first; pixel < end; ++pixel) {
    const std::int32_t y = source[2 * pixel];
    if ((pixel & 1) == 0) {
      u = source[2 * pixel + 1];
    } else {
      v = source[2 * pixel + 1];
    }
    const WORD word = ConvertYuvPixel(y, u, v);
    destination[2 * pixel] = static_cast<BYTE>(word);
    destination[2 * pixel + 1] = static_cast<BYTE>(word >> 8);
  }
}

// Converts `count` pixels that start at an even column and whose first pixel
// holds `heldV`; source and destination are runs without gaps.
using YuvRunKernel = void (*)(const BYTE* source, BYTE* destination, std::size_t count, BYTE heldV);

// For an even width neither the source nor the destination rows have gaps
// and a row's last pixel is odd, so the V it read is exactly what the next
// row's first pixel holds: the frame is one run. An odd width needs a row at
// a time: a padding word after each row, and the V read last in the row
// (column width - 2, none for a width of 1) carried into the next.
inline void ConvertYuvFrameInRuns(const BYTE* source, BYTE* destination, int width, int height,
                                  YuvRunKernel convertRun) {
  if (width <= 0 || height <= 0) {
    return;
  }
  const std::size_t columns = static_cast<std::size_t>(width);
  if (columns % 2 == 0) {
    convertRun(source, destination, columns * static_cast<std::size_t>(height), 0);
    return;
  }
  BYTE heldV = 0;
  for (int row = 0; row < height; ++row) {
    convertRun(source, destination, columns, heldV);
    destination[2 * columns] = 0;
    destination[2 * columns + 1] = 0;
    if (columns >= 3) {
      heldV = source[2 * (columns - 2) + 1];
    }
    source += 2 * columns;
    destination += 2 * columns + 2;
  }
}
