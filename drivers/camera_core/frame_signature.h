// What a frame's bytes show, measured without keeping them: the signature
// (a fixed grid of luma and chroma samples, their mean luma and their hash)
// that tells a repeated or black frame, and the picture figures (exposure,
// clipping, focus, colour order) of a part of the picture.
#pragma once

#include <cstdint>

namespace frame_checks {

// One frame as a camera delivered it: YUV 4:2:2 (Y0 U Y1 V) or 5-5-5 words
// high byte first, width x height x 2 bytes.
struct FrameView {
  const std::uint8_t* bytes;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t format;  // CAMERA_FORMAT_YUV or CAMERA_FORMAT_RGB
};

// The grid of the signature: at most this many pixel pairs across and rows
// down, spread evenly. 48 x 32 pairs are 1,536 reads of four bytes, a few
// microseconds however large the frame, within 2% of the whole path of a
// 1280x1024 frame in either format (bench/checks_bench.cpp).
inline constexpr std::uint32_t SIGNATURE_COLUMNS = 48;
inline constexpr std::uint32_t SIGNATURE_ROWS = 32;

struct FrameSignature {
  std::uint64_t hash = 0;  // of the samples, the size and the format
  double lumaMean = 0;     // of the sampled pixels, 0..255
};

// A frame whose sampled mean luma is below this is dark.
inline constexpr double DARK_LUMA_BELOW = 16;

FrameSignature SignFrame(const FrameView& frame);

// A rectangle in camera pixels; a width or height of 0 means the whole picture.
struct PictureRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Luma at or below this, or at or above the other, counts as clipped.
inline constexpr int CLIP_LOW_MOST = 4;
inline constexpr int CLIP_HIGH_LEAST = 251;
// A channel leads a pixel when it exceeds both others by at least this much
// (of 255): a clear lead, as a colour check of a known test colour wants, and
// well above the error of a 4:2:2 conversion.
inline constexpr int COLOUR_LEAD_MARGIN = 48;

struct PictureFigures {
  bool known = false;  // false: no frame measured yet, or the region missed the frame
  double lumaMean = 0;
  double clipLowPct = 0;
  double clipHighPct = 0;
  double focus = 0;  // mean of dx^2 + dy^2 of luma over the region
  double redPct = 0;
  double greenPct = 0;
  double bluePct = 0;
};

// A region larger than this many pixels is read on an even grid of about
// this many (every k-th pixel of every k-th row): 128 x 128, which puts a
// 1280x1024 frame's figures in some 100 microseconds (bench/checks_bench.cpp).
inline constexpr double PICTURE_SAMPLES_MOST = 16384;

// Over the part of region that lies on the frame (the whole frame when the
// region is 0 x 0); unknown when none does. Colours as the tool shows them:
// YUV through its conversion factors, RGB as 5-5-5 channels widened to 8 bits.
PictureFigures MeasurePicture(const FrameView& frame, const PictureRect& region);

}  // namespace frame_checks
