// The frame signature and the picture figures: plain loops over the bytes as
// the camera delivered them, allocating nothing.
#include "frame_signature.h"

#include <camera_protocol.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace frame_checks {
namespace {

constexpr std::uint64_t HASH_OFFSET = 0xcbf29ce484222325ULL;  // FNV-1a, 64 bits
constexpr std::uint64_t HASH_PRIME = 0x100000001b3ULL;
constexpr std::uint32_t HASH_LANES = 4;
// A 5-bit channel at the foot of each 32-bit half: 31 x 1,536 samples fits a half.
constexpr std::uint64_t RGB_CHANNEL_PAIR = 0x0000001F0000001FULL;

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
  // The places of the columns once, not a division per sample.
  std::uint32_t columnBytes[SIGNATURE_COLUMNS];
  for (std::uint32_t column = 0; column < columns; ++column) {
    columnBytes[column] = 4 * SamplePlace(column, columns, pairs);
  }
  // Four hashes side by side, each over every fourth sample, so that the
  // multiplications do not wait on one another; folded into one at the end.
  std::uint64_t lanes[HASH_LANES];
  for (std::uint64_t& lane : lanes) {
    lane = Mix(Mix(Mix(HASH_OFFSET, frame.width), frame.height), frame.format);
  }
  // Luma is linear in the channels, so RGB sums each channel and weighs
  // them once at the end.
  std::uint64_t sums[3] = {0, 0, 0};
  const std::size_t rowBytes = std::size_t{frame.width} * 2;
  const bool rgb = frame.format == CAMERA_FORMAT_RGB;
  for (std::uint32_t row = 0; row < rows; ++row) {
    const std::uint8_t* line = frame.bytes + rowBytes * SamplePlace(row, rows, frame.height);
    for (std::uint32_t column = 0; column < columns; ++column) {
      // Four bytes: a YUV pair, or two RGB pixels.
      const std::uint8_t* sample = line + columnBytes[column];
      std::uint32_t word;
      std::memcpy(&word, sample, sizeof word);
      std::uint64_t& lane = lanes[column % HASH_LANES];
      lane = Mix(lane, word);
      if (rgb) {
        // The two words high byte first, side by side in one 64-bit word, so
        // each channel of both is summed in one step, in two 32-bit halves.
        const std::uint64_t both = ((std::uint64_t{sample[0]} << 8) | sample[1]) |
                                   (((std::uint64_t{sample[2]} << 8) | sample[3]) << 32);
        sums[0] += (both >> 10) & RGB_CHANNEL_PAIR;
        sums[1] += (both >> 5) & RGB_CHANNEL_PAIR;
        sums[2] += both & RGB_CHANNEL_PAIR;
      } else {
        sums[0] += std::uint64_t{sample[0]} + sample[2];
      }
    }
  }
  std::uint64_t hash = HASH_OFFSET;
  for (const std::uint64_t each : lanes) {
    hash = (hash ^ each) * HASH_PRIME;
  }
  signature.hash = hash;
  const double samples = 2.0 * rows * columns;
  if (rgb) {
    for (std::uint64_t& sum : sums) {
      sum = (sum & 0xFFFFFFFFu) + (sum >> 32);
    }
  }
  // A 5-bit channel c is 255 c / 31 of 8 bits.
  const double lumaSum =
      rgb ? (LUMA_RED * static_cast<double>(sums[0]) + LUMA_GREEN * static_cast<double>(sums[1]) +
             LUMA_BLUE * static_cast<double>(sums[2])) /
                256 * 255 / 31
          : static_cast<double>(sums[0]);
  signature.lumaMean = samples > 0 ? lumaSum / samples : 0;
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

void CountColour(Sums& sums, int luma, const Rgb& colour) {
  ++sums.pixels;
  sums.luma += static_cast<std::uint64_t>(luma);
  sums.clipLow += luma <= CLIP_LOW_MOST ? 1 : 0;
  sums.clipHigh += luma >= CLIP_HIGH_LEAST ? 1 : 0;
  sums.lead[0] += colour.red - std::max(colour.green, colour.blue) >= COLOUR_LEAD_MARGIN ? 1 : 0;
  sums.lead[1] += colour.green - std::max(colour.red, colour.blue) >= COLOUR_LEAD_MARGIN ? 1 : 0;
  sums.lead[2] += colour.blue - std::max(colour.red, colour.green) >= COLOUR_LEAD_MARGIN ? 1 : 0;
}

void CountGradient(Sums& sums, int luma, int right, int below) {
  const int dx = right - luma;
  const int dy = below - luma;
  sums.energy += static_cast<std::uint64_t>(dx * dx + dy * dy);
  ++sums.gradients;
}

// The part of the frame a region covers, and the step of the sampled grid.
struct Area {
  std::uint32_t left;
  std::uint32_t top;
  std::uint32_t right;
  std::uint32_t bottom;
  std::uint32_t step;
};

// Pixel x of a row in the frame's format: its luma and its colour.
struct YuvPixels {
  static int Luma(const std::uint8_t* row, std::uint32_t x) { return row[std::size_t{2} * x]; }
  static Rgb Colour(const std::uint8_t* row, std::uint32_t x) {
    const std::uint8_t* pair = row + std::size_t{4} * (x / 2);
    return RgbOfYuv(row[std::size_t{2} * x], pair[1], pair[3]);
  }
};
struct RgbPixels {
  static int Luma(const std::uint8_t* row, std::uint32_t x) {
    return LumaOfRgb(RgbOfWord(row + std::size_t{2} * x));
  }
  static Rgb Colour(const std::uint8_t* row, std::uint32_t x) {
    return RgbOfWord(row + std::size_t{2} * x);
  }
};

template <typename Pixels>
Sums SumArea(const FrameView& frame, const Area& area) {
  const std::size_t rowBytes = std::size_t{frame.width} * 2;
  Sums sums;
  for (std::uint32_t y = area.top; y < area.bottom; y += area.step) {
    const std::uint8_t* row = frame.bytes + rowBytes * y;
    const bool below = y + 1 < area.bottom;
    for (std::uint32_t x = area.left; x < area.right; x += area.step) {
      const Rgb colour = Pixels::Colour(row, x);
      const int luma = Pixels::Luma(row, x);
      CountColour(sums, luma, colour);
      // Gradients inside the region only, so its edge adds nothing.
      if (below && x + 1 < area.right) {
        CountGradient(sums, luma, Pixels::Luma(row, x + 1), Pixels::Luma(row + rowBytes, x));
      }
    }
  }
  return sums;
}

}  // namespace

PictureFigures MeasurePicture(const FrameView& frame, const PictureRect& region) {
  PictureFigures figures;
  const bool whole = region.width == 0 || region.height == 0;
  Area area{whole ? 0 : region.x, whole ? 0 : region.y, 0, 0, 1};
  if (area.left >= frame.width || area.top >= frame.height) {
    return figures;
  }
  area.right = whole ? frame.width
                     : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                           frame.width, std::uint64_t{area.left} + region.width));
  area.bottom = whole ? frame.height
                      : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                            frame.height, std::uint64_t{area.top} + region.height));
  // A large region is read on an even grid of about PICTURE_SAMPLES_MOST
  // pixels, each with its own right and lower neighbours: every figure is a
  // mean over pixels, which the grid estimates without bias.
  const double pixels = double{static_cast<double>(area.right - area.left)} *
                        double{static_cast<double>(area.bottom - area.top)};
  area.step = std::max<std::uint32_t>(
      1, static_cast<std::uint32_t>(std::sqrt(pixels / PICTURE_SAMPLES_MOST)));
  const Sums sums = frame.format == CAMERA_FORMAT_RGB ? SumArea<RgbPixels>(frame, area)
                                                      : SumArea<YuvPixels>(frame, area);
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
