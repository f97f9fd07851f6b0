// The mean luma of a camera frame or a region of it. Sums are kept whole, in
// the format's own units, and scaled once at the end.
#include "probe/frame_luma.h"

#include <camera_protocol.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace launcher {
namespace {

constexpr std::size_t LUMA_BYTES_PER_PIXEL = 2;
// BT.601's weights of red, green and blue in 256ths (77 + 150 + 29 = 256).
constexpr std::uint64_t LUMA_RED_WEIGHT = 77;
constexpr std::uint64_t LUMA_GREEN_WEIGHT = 150;
constexpr std::uint64_t LUMA_BLUE_WEIGHT = 29;
constexpr double LUMA_WEIGHT_SCALE = 256.0;
constexpr double LUMA_FIVE_BIT_MAX = 31.0;
constexpr double LUMA_MAX = 255.0;

// The Y byte of each pixel: Y0 U Y1 V puts one at every even offset.
std::uint64_t SumYuvRow(const std::uint8_t* row, int count) {
  std::uint64_t sum = 0;
  for (int i = 0; i < count; ++i) {
    sum += row[static_cast<std::size_t>(i) * LUMA_BYTES_PER_PIXEL];
  }
  return sum;
}

// A 5-5-5 pixel high byte first splits into 0RRRRRGG GGGBBBBB: the high byte
// holds red and the top two bits of green, the low byte the rest of green
// and blue. The weighted sum is linear, so each byte's share is a table
// entry, in 256ths of a 5-bit level.
struct RgbLumaTables {
  std::array<std::uint16_t, 256> high{};
  std::array<std::uint16_t, 256> low{};
  constexpr RgbLumaTables() {
    for (unsigned byte = 0; byte < 256; ++byte) {
      high[byte] = static_cast<std::uint16_t>(LUMA_RED_WEIGHT * ((byte >> 2) & 0x1F) +
                                              LUMA_GREEN_WEIGHT * ((byte & 0x3) << 3));
      low[byte] = static_cast<std::uint16_t>(LUMA_GREEN_WEIGHT * (byte >> 5) +
                                             LUMA_BLUE_WEIGHT * (byte & 0x1F));
    }
  }
};
constexpr RgbLumaTables RGB_LUMA;

std::uint64_t SumRgbRow(const std::uint8_t* row, int count) {
  std::uint64_t sum = 0;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* pixel = row + static_cast<std::size_t>(i) * LUMA_BYTES_PER_PIXEL;
    sum += RGB_LUMA.high[pixel[0]] + RGB_LUMA.low[pixel[1]];
  }
  return sum;
}

}  // namespace

std::optional<double> MeanLuma(const DeliveredFrame& frame, const CameraRegion& region) {
  const bool whole = region.width == 0 && region.height == 0;
  const std::int64_t left = whole ? 0 : region.x;
  const std::int64_t top = whole ? 0 : region.y;
  const std::int64_t width = whole ? frame.width : region.width;
  const std::int64_t height = whole ? frame.height : region.height;
  if (width <= 0 || height <= 0 || left < 0 || top < 0 || left + width > frame.width ||
      top + height > frame.height) {
    return std::nullopt;
  }
  // A short frame (never met: the read path hands over whole ones) gives
  // the rows it holds.
  const std::size_t pitch = static_cast<std::size_t>(frame.width) * LUMA_BYTES_PER_PIXEL;
  const std::int64_t rowsHeld = static_cast<std::int64_t>(frame.size / pitch);
  const std::int64_t bottom = std::min(top + height, rowsHeld);
  if (!frame.bytes || bottom <= top) {
    return std::nullopt;
  }
  const bool rgb = frame.format == CAMERA_FORMAT_RGB;
  std::uint64_t sum = 0;
  for (std::int64_t y = top; y < bottom; ++y) {
    const std::uint8_t* row = frame.bytes + static_cast<std::size_t>(y) * pitch +
                              static_cast<std::size_t>(left) * LUMA_BYTES_PER_PIXEL;
    sum += rgb ? SumRgbRow(row, static_cast<int>(width)) : SumYuvRow(row, static_cast<int>(width));
  }
  const double mean = static_cast<double>(sum) / static_cast<double>(width * (bottom - top));
  return rgb ? mean / LUMA_WEIGHT_SCALE * LUMA_MAX / LUMA_FIVE_BIT_MAX : mean;
}

}  // namespace launcher
