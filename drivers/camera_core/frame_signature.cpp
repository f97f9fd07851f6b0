// The frame signature and the picture figures: plain loops over the bytes as
// the camera delivered them, allocating nothing.
#include "frame_signature.h"

#include <camera_protocol.h>

#include <algorithm>

namespace frame_checks {
namespace {

constexpr std::uint64_t HASH_OFFSET = 0xcbf29ce484222325ULL;  // FNV-1a, 64 bits
constexpr std::uint64_t HASH_PRIME = 0x100000001b3ULL;

// BT.601 luma weights out of 256 (0.299, 0.587, 0.114).
constexpr int LUMA_RED = 77;
constexpr int LUMA_GREEN = 150;
constexpr int LUMA_BLUE = 29;

// The device's YUV to RGB factors (R = Y + 1.37 (V - 128), G = Y - 0.33
// (U - 128) - 0.70 (V - 128), B = Y + 1.73 (U - 128)), out of 256.
constexpr int RED_FROM_V = 351;
constexpr int GREEN_FROM_U = 84;
constexpr int GREEN_FROM_V = 179;
constexpr int BLUE_FROM_U = 443;

struct Rgb {
  int red;
  int green;
  int blue;
};

int Widen5(int channel) { return (channel << 3) | (channel >> 2); }

Rgb RgbOfWord(const std::uint8_t* pixel) {
  const int word = (pixel[0] << 8) | pixel[1];
  return {Widen5((word >> 10) & 31), Widen5((word >> 5) & 31), Widen5(word & 31)};
}

int LumaOfRgb(const Rgb& colour) {
  return (LUMA_RED * colour.red + LUMA_GREEN * colour.green + LUMA_BLUE * colour.blue) >> 8;
}

int ClampByte(int value) { return std::clamp(value, 0, 255); }

Rgb RgbOfYuv(int luma, int u, int v) {
  const int du = u - 128;
  const int dv = v - 128;
  return {ClampByte(luma + ((RED_FROM_V * dv) >> 8)),
          ClampByte(luma - ((GREEN_FROM_U * du + GREEN_FROM_V * dv) >> 8)),
          ClampByte(luma + ((BLUE_FROM_U * du) >> 8))};
}

std::uint64_t Mix(std::uint64_t hash, std::uint32_t word) { return (hash ^ word) * HASH_PRIME; }

// Evenly spread sample places: the middle of each of `count` equal parts.
std::uint32_t SamplePlace(std::uint32_t index, std::uint32_t count, std::uint32_t length) {
  return static_cast<std::uint32_t>((std::uint64_t{2} * index + 1) * length / (2 * count));
}

}  // namespace

FrameSignature SignFrame(const FrameView& frame) {
  FrameSignature signature;
  const std::uint32_t pairs = frame.width / 2;
  const std::uint32_t columns = std::min(SIGNATURE_COLUMNS, pairs);
  const std::uint32_t rows = std::min(SIGNATURE_ROWS, frame.height);
  std::uint64_t hash = Mix(Mix(Mix(HASH_OFFSET, frame.width), frame.height), frame.format);
  std::uint64_t lumaSum = 0;
  const std::size_t rowBytes = std::size_t{frame.width} * 2;
  const bool rgb = frame.format == CAMERA_FORMAT_RGB;
  for (std::uint32_t row = 0; row < rows; ++row) {
    const std::uint8_t* line = frame.bytes + rowBytes * SamplePlace(row, rows, frame.height);
    for (std::uint32_t column = 0; column < columns; ++column) {
      // Four bytes: a YUV pair, or two RGB pixels.
      const std::uint8_t* sample = line + std::size_t{4} * SamplePlace(column, columns, pairs);
      hash = Mix(hash, static_cast<std::uint32_t>(sample[0]) | (sample[1] << 8) |
                           (sample[2] << 16) | (static_cast<std::uint32_t>(sample[3]) << 24));
      if (rgb) {
        lumaSum += static_cast<std::uint64_t>(LumaOfRgb(RgbOfWord(sample)) +
                                              LumaOfRgb(RgbOfWord(sample + 2)));
      } else {
        lumaSum += std::uint64_t{sample[0]} + sample[2];
      }
    }
  }
  signature.hash = hash;
  const std::uint64_t samples = std::uint64_t{rows} * columns * 2;
  signature.lumaMean =
      samples > 0 ? static_cast<double>(lumaSum) / static_cast<double>(samples) : 0;
  return signature;
}

namespace {

struct Sums {
  std::uint64_t pixels = 0;
  std::uint64_t luma = 0;
  std::uint64_t clipLow = 0;
  std::uint64_t clipHigh = 0;
  std::uint64_t energy = 0;
  std::uint64_t gradients = 0;
  std::uint64_t lead[3] = {0, 0, 0};
};

void CountPixel(Sums& sums, int luma, const Rgb& colour) {
  ++sums.pixels;
  sums.luma += static_cast<std::uint64_t>(luma);
  sums.clipLow += luma <= CLIP_LOW_MOST ? 1 : 0;
  sums.clipHigh += luma >= CLIP_HIGH_LEAST ? 1 : 0;
  const int channels[3] = {colour.red, colour.green, colour.blue};
  for (int index = 0; index < 3; ++index) {
    const int others = std::max(channels[(index + 1) % 3], channels[(index + 2) % 3]);
    sums.lead[index] += channels[index] - others >= COLOUR_LEAD_MARGIN ? 1 : 0;
  }
}

// The luma of pixel x of a row, in either format.
int LumaAt(const std::uint8_t* row, std::uint32_t x, bool rgb) {
  return rgb ? LumaOfRgb(RgbOfWord(row + std::size_t{2} * x)) : row[std::size_t{2} * x];
}

Rgb ColourAt(const std::uint8_t* row, std::uint32_t x, bool rgb) {
  if (rgb) {
    return RgbOfWord(row + std::size_t{2} * x);
  }
  const std::uint8_t* pair = row + std::size_t{4} * (x / 2);
  return RgbOfYuv(row[std::size_t{2} * x], pair[1], pair[3]);
}

}  // namespace

PictureFigures MeasurePicture(const FrameView& frame, const PictureRect& region) {
  PictureFigures figures;
  const bool whole = region.width == 0 || region.height == 0;
  const std::uint32_t left = whole ? 0 : region.x;
  const std::uint32_t top = whole ? 0 : region.y;
  if (left >= frame.width || top >= frame.height) {
    return figures;
  }
  const std::uint32_t right =
      whole ? frame.width
            : std::min<std::uint64_t>(frame.width, std::uint64_t{left} + region.width);
  const std::uint32_t bottom =
      whole ? frame.height
            : std::min<std::uint64_t>(frame.height, std::uint64_t{top} + region.height);
  const bool rgb = frame.format == CAMERA_FORMAT_RGB;
  const std::size_t rowBytes = std::size_t{frame.width} * 2;
  Sums sums;
  for (std::uint32_t y = top; y < bottom; ++y) {
    const std::uint8_t* row = frame.bytes + rowBytes * y;
    const std::uint8_t* below = y + 1 < bottom ? row + rowBytes : nullptr;
    for (std::uint32_t x = left; x < right; ++x) {
      const int luma = LumaAt(row, x, rgb);
      CountPixel(sums, luma, ColourAt(row, x, rgb));
      // Gradients inside the region only, so its edge adds nothing.
      if (x + 1 < right && below) {
        const int dx = LumaAt(row, x + 1, rgb) - luma;
        const int dy = LumaAt(below, x, rgb) - luma;
        sums.energy += static_cast<std::uint64_t>(dx * dx + dy * dy);
        ++sums.gradients;
      }
    }
  }
  const auto share = [&sums](std::uint64_t count) {
    return 100.0 * static_cast<double>(count) / static_cast<double>(sums.pixels);
  };
  figures.known = true;
  figures.lumaMean = static_cast<double>(sums.luma) / static_cast<double>(sums.pixels);
  figures.clipLowPct = share(sums.clipLow);
  figures.clipHighPct = share(sums.clipHigh);
  figures.focus = sums.gradients > 0
                      ? static_cast<double>(sums.energy) / static_cast<double>(sums.gradients)
                      : 0;
  figures.redPct = share(sums.lead[0]);
  figures.greenPct = share(sums.lead[1]);
  figures.bluePct = share(sums.lead[2]);
  return figures;
}

}  // namespace frame_checks
