// Scaling a YUV 4:2:2 picture into a frame, keeping its aspect ratio, with
// libyuv; range expansion and the camera's RGB byte order.
#include "frame_fit.h"

#include <libyuv.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include <camera_protocol.h>

namespace camera_core {
namespace {

// Full-range black: Y 0, and U and V at their zero point.
constexpr std::uint8_t FIT_BLACK_YUYV[4] = {0, 128, 0, 128};

// Limited (studio) range to full range, BT.601: Y 16..235 and chroma
// 16..240 around 128 spread over 0..255, clamped.
struct RangeTables {
  std::array<std::uint8_t, 256> luma;
  std::array<std::uint8_t, 256> chroma;
};

const RangeTables& LimitedToFullTables() {
  static const RangeTables tables = [] {
    RangeTables made{};
    for (int value = 0; value < 256; ++value) {
      const long luma = std::lround((value - 16) * 255.0 / 219.0);
      // Rounded away from 128 on both sides, so 16 and 240 reach 0 and 255.
      const long chroma = 128 + std::lround((value - 128) * 255.0 / 224.0);
      made.luma[value] = static_cast<std::uint8_t>(std::clamp(luma, 0L, 255L));
      made.chroma[value] = static_cast<std::uint8_t>(std::clamp(chroma, 0L, 255L));
    }
    return made;
  }();
  return tables;
}

void MapPlane(std::uint8_t* plane, std::size_t count, const std::array<std::uint8_t, 256>& table) {
  for (std::size_t i = 0; i < count; ++i) {
    plane[i] = table[plane[i]];
  }
}

// Planes of one 4:2:2 picture, reused by each thread between reads.
struct PlaneSet {
  std::vector<std::uint8_t> bytes;
  std::uint8_t* y = nullptr;
  std::uint8_t* u = nullptr;
  std::uint8_t* v = nullptr;
  int width = 0;
  int height = 0;

  void Resize(std::uint32_t newWidth, std::uint32_t newHeight) {
    width = static_cast<int>(newWidth);
    height = static_cast<int>(newHeight);
    const std::size_t luma = std::size_t{newWidth} * newHeight;
    bytes.resize(luma * 2);
    y = bytes.data();
    u = y + luma;
    v = u + luma / 2;
  }
  int ChromaStride() const { return width / 2; }
};

void FillBlack(std::uint32_t format, std::uint8_t* out, std::size_t bytes) {
  if (format == CAMERA_FORMAT_RGB) {
    std::memset(out, 0, bytes);
    return;
  }
  for (std::size_t at = 0; at < bytes; at += 4) {
    std::memcpy(out + at, FIT_BLACK_YUYV, 4);
  }
}

// 5-5-5 words into the frame, high byte first with the top bit clear, as
// the camera sends them (libyuv writes them little-endian, alpha bit set).
void WriteCameraRgb(const std::uint8_t* argb, int argbStride, int width, int height,
                    std::uint8_t* to, int toStride) {
  libyuv::ARGBToARGB1555(argb, argbStride, to, toStride, width, height);
  for (int row = 0; row < height; ++row) {
    std::uint8_t* pixel = to + std::size_t(row) * toStride;
    for (int column = 0; column < width; ++column, pixel += 2) {
      const std::uint8_t low = pixel[0];
      pixel[0] = static_cast<std::uint8_t>(pixel[1] & 0x7F);
      pixel[1] = low;
    }
  }
}

// The planes a fit works in, kept from frame to frame so that a frame costs
// no allocation. One set for the process, taken under its lock: a fit runs on
// a camera read, and reads of a camera seldom overlap. Not thread_local: a
// thread_local with a destructor makes glibc register one on first use in
// each thread (every capture worker is a new thread), and glibc aborts the
// process when that finds no memory.
struct FitScratch {
  std::mutex mutex;
  PlaneSet source;
  PlaneSet scaled;
  std::vector<std::uint8_t> argb;
};

FitScratch& Scratch() {
  static FitScratch scratch;
  return scratch;
}

// Scales 4:2:2 planes into the fit rectangle of the frame, borders black,
// and writes them in the frame's format. `source` may be changed. Under the
// scratch's lock.
void FitPlanes(PlaneSet& source, bool limitedRange, const FitRectangle& fit,
               std::uint32_t frameWidth, std::uint32_t frameHeight, std::uint32_t format,
               std::uint8_t* out) {
  PlaneSet& scaled = Scratch().scaled;
  std::vector<std::uint8_t>& argb = Scratch().argb;
  const std::size_t frameBytes = std::size_t{frameWidth} * frameHeight * 2;
  PlaneSet* planes = &source;
  if (source.width != static_cast<int>(fit.width) ||
      source.height != static_cast<int>(fit.height)) {
    scaled.Resize(fit.width, fit.height);
    libyuv::I422Scale(source.y, source.width, source.u, source.ChromaStride(), source.v,
                      source.ChromaStride(), source.width, source.height, scaled.y, scaled.width,
                      scaled.u, scaled.ChromaStride(), scaled.v, scaled.ChromaStride(),
                      scaled.width, scaled.height, libyuv::kFilterBilinear);
    planes = &scaled;
  }
  if (fit.width != frameWidth || fit.height != frameHeight) {
    FillBlack(format, out, frameBytes);
  }
  const int frameStride = static_cast<int>(frameWidth * 2);
  std::uint8_t* corner = out + std::size_t{fit.y} * frameStride + std::size_t{fit.x} * 2;

  if (format == CAMERA_FORMAT_YUV) {
    if (limitedRange) {
      const RangeTables& tables = LimitedToFullTables();
      const std::size_t luma = std::size_t(planes->width) * planes->height;
      MapPlane(planes->y, luma, tables.luma);
      MapPlane(planes->u, luma / 2, tables.chroma);
      MapPlane(planes->v, luma / 2, tables.chroma);
    }
    libyuv::I422ToYUY2(planes->y, planes->width, planes->u, planes->ChromaStride(), planes->v,
                       planes->ChromaStride(), corner, frameStride, planes->width, planes->height);
    return;
  }
  // RGB: BT.601 with the range the picture was made in; libyuv's JPEG
  // constants are the full-range ones.
  const libyuv::YuvConstants* matrix =
      limitedRange ? &libyuv::kYuvI601Constants : &libyuv::kYuvJPEGConstants;
  argb.resize(std::size_t(planes->width) * planes->height * 4);
  libyuv::I422ToARGBMatrix(planes->y, planes->width, planes->u, planes->ChromaStride(), planes->v,
                           planes->ChromaStride(), argb.data(), planes->width * 4, matrix,
                           planes->width, planes->height);
  WriteCameraRgb(argb.data(), planes->width * 4, planes->width, planes->height, corner,
                 frameStride);
}

}  // namespace

void CopyLimitedYuyvAsFull(const std::uint8_t* from, std::uint8_t* to, std::size_t bytes) {
  const RangeTables& tables = LimitedToFullTables();
  for (std::size_t at = 0; at + 1 < bytes; at += 2) {
    to[at] = tables.luma[from[at]];
    to[at + 1] = tables.chroma[from[at + 1]];
  }
}

// The picture's side nearest to `exact` that leaves the same border on both
// sides, in whole steps of `step` (2 for rows, 4 for pixel pairs), and at
// least one step.
std::uint32_t FitSide(double exact, std::uint32_t frameSide, std::uint32_t step) {
  const double border = (frameSide - exact) / step;
  const auto steps =
      static_cast<std::uint32_t>(std::clamp(std::lround(border), 0L, long(frameSide / step)));
  const std::uint32_t side = frameSide - steps * step;
  return side > 0 ? side : std::min(frameSide, step);
}

FitRectangle FitPictureInFrame(std::uint32_t pictureWidth, std::uint32_t pictureHeight,
                               std::uint32_t frameWidth, std::uint32_t frameHeight) {
  const std::uint64_t across = std::uint64_t{pictureWidth} * frameHeight;
  const std::uint64_t down = std::uint64_t{frameWidth} * pictureHeight;
  std::uint32_t width = frameWidth;
  std::uint32_t height = frameHeight;
  if (pictureWidth == 0 || pictureHeight == 0) {
    // No shape to keep: the whole frame.
  } else if (across > down) {
    // Wider than the frame: full width, bands above and below.
    height = FitSide(double(pictureHeight) * frameWidth / pictureWidth, frameHeight, 2);
  } else if (across < down) {
    // Narrower: full height, bands left and right of whole pixel pairs.
    width = FitSide(double(pictureWidth) * frameHeight / pictureHeight, frameWidth, 4);
  }
  return {(frameWidth - width) / 2, (frameHeight - height) / 2, width, height};
}

void FitYuyvPicture(const YuyvPicture& picture, std::uint32_t frameWidth, std::uint32_t frameHeight,
                    std::uint32_t format, std::uint8_t* out) {
  const std::size_t frameBytes = std::size_t{frameWidth} * frameHeight * 2;
  const std::size_t rowBytes = std::size_t{picture.width} * 2;
  const std::size_t stride = picture.stride ? picture.stride : rowBytes;
  const FitRectangle fit = FitPictureInFrame(
      picture.aspectWidth ? picture.aspectWidth : picture.width,
      picture.aspectHeight ? picture.aspectHeight : picture.height, frameWidth, frameHeight);
  // The picture already is the frame: no scaling, no border.
  const bool sameSize = picture.width == frameWidth && picture.height == frameHeight &&
                        fit.width == frameWidth && fit.height == frameHeight;
  if (sameSize && format == CAMERA_FORMAT_YUV) {
    // Rows back to back go as one run.
    const bool packed = stride == rowBytes;
    const std::size_t runBytes = packed ? frameBytes : rowBytes;
    for (std::uint32_t run = 0; run < (packed ? 1u : picture.height); ++run) {
      const std::uint8_t* from = picture.bytes + stride * run;
      std::uint8_t* to = out + rowBytes * run;
      if (picture.limitedRange) {
        CopyLimitedYuyvAsFull(from, to, runBytes);
      } else {
        std::memcpy(to, from, runBytes);
      }
    }
    return;
  }
  const std::lock_guard lock(Scratch().mutex);
  PlaneSet& source = Scratch().source;
  source.Resize(picture.width, picture.height);
  libyuv::YUY2ToI422(picture.bytes, static_cast<int>(stride), source.y, source.width, source.u,
                     source.ChromaStride(), source.v, source.ChromaStride(), source.width,
                     source.height);
  FitPlanes(source, picture.limitedRange, fit, frameWidth, frameHeight, format, out);
}

void FitBgrxPicture(const BgrxPicture& picture, std::uint32_t frameWidth, std::uint32_t frameHeight,
                    std::uint32_t format, std::uint8_t* out) {
  const FitRectangle fit = FitPictureInFrame(
      picture.aspectWidth ? picture.aspectWidth : picture.width,
      picture.aspectHeight ? picture.aspectHeight : picture.height, frameWidth, frameHeight);
  // Into full-range 4:2:2 planes first, then scaled as planes: libyuv's
  // ARGB scaling turns a flat 255 into 253, its plane scaling keeps it.
  const std::lock_guard lock(Scratch().mutex);
  PlaneSet& source = Scratch().source;
  source.Resize(picture.width, picture.height);
  libyuv::ARGBToJ422(picture.bytes, static_cast<int>(picture.stride), source.y, source.width,
                     source.u, source.ChromaStride(), source.v, source.ChromaStride(), source.width,
                     source.height);
  FitPlanes(source, false, fit, frameWidth, frameHeight, format, out);
}

}  // namespace camera_core
