// Scaling a YUV 4:2:2 or BGRx picture into a frame, keeping its aspect
// ratio, with libyuv; the camera's RGB, and any picture that already is the
// frame, a row at a time.
#include "frame_fit.h"

#include <libyuv.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include <camera_protocol.h>

#include "range_expand.h"
#include "rgb_pack.h"
#include "yuyv_rgb.h"

namespace pixels {
namespace {

// Full-range black: Y 0, and U and V at their zero point.
constexpr std::uint8_t FIT_BLACK_YUYV[4] = {0, 128, 0, 128};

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

// Pixels converted to RGB at a time: their ARGB (4 KB) and planes stay in
// the first-level cache between the steps, and cost no allocation.
constexpr std::uint32_t FIT_CHUNK_PIXELS = 1024;

// One row of 4:2:2 planes as camera RGB: BT.601 through libyuv's ARGB in
// the range `matrix` gives, then packed into 5-5-5 words high byte first
// with the top bit clear, as the camera sends them. A chunk at a time, so
// nothing goes through memory but the row's own bytes.
void WriteCameraRgbRow(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                       const libyuv::YuvConstants* matrix, std::uint32_t width, std::uint8_t* to) {
  alignas(64) std::uint8_t argb[FIT_CHUNK_PIXELS * 4];
  for (std::uint32_t done = 0; done < width; done += FIT_CHUNK_PIXELS) {
    const std::uint32_t count = std::min(FIT_CHUNK_PIXELS, width - done);
    const int pixels = static_cast<int>(count);
    libyuv::I422ToARGBMatrix(y + done, pixels, u + done / 2, pixels, v + done / 2, pixels, argb,
                             pixels * 4, matrix, pixels, 1);
    PackArgbToCameraRgb(argb, to + std::size_t{done} * 2, count);
  }
}

// One row of BGRx as the frame's bytes: full-range 4:2:2 by libyuv's
// ARGBToJ422 a chunk at a time, interleaved into YUY2, and for RGB frames
// turned into the camera's words by the YUY2 row kernel (the same arithmetic
// as from the planes, without writing ARGB). ARGBToJ422 makes each row of
// 4:2:2 from its own row alone (pixel pairs, no rows below), so a row taken
// on its own gives the bytes the whole picture gave. The chunk's planes and
// YUY2 stay in the first-level cache.
void WriteFrameRowFromBgrx(const std::uint8_t* bgrx, std::uint32_t width, std::uint32_t format,
                           std::uint8_t* to) {
  alignas(64) std::uint8_t y[FIT_CHUNK_PIXELS];
  alignas(64) std::uint8_t u[FIT_CHUNK_PIXELS / 2];
  alignas(64) std::uint8_t v[FIT_CHUNK_PIXELS / 2];
  alignas(64) std::uint8_t yuyv[FIT_CHUNK_PIXELS * 2];
  for (std::uint32_t done = 0; done < width; done += FIT_CHUNK_PIXELS) {
    const std::uint32_t count = std::min(FIT_CHUNK_PIXELS, width - done);
    const int pixels = static_cast<int>(count);
    std::uint8_t* chunkOut = to + std::size_t{done} * 2;
    std::uint8_t* interleaved = format == CAMERA_FORMAT_YUV ? chunkOut : yuyv;
    libyuv::ARGBToJ422(bgrx + std::size_t{done} * 4, pixels * 4, y, pixels, u, pixels / 2, v,
                       pixels / 2, pixels, 1);
    libyuv::I422ToYUY2(y, pixels, u, pixels / 2, v, pixels / 2, interleaved, pixels * 2, pixels, 1);
    if (format != CAMERA_FORMAT_YUV) {
      YuyvToCameraRgb(yuyv, chunkOut, &libyuv::kYuvJPEGConstants, count);
    }
  }
}

// BT.601 with the range the picture was made in; libyuv's JPEG constants
// are the full-range ones.
const libyuv::YuvConstants* RgbMatrix(bool limitedRange) {
  return limitedRange ? &libyuv::kYuvI601Constants : &libyuv::kYuvJPEGConstants;
}

// A YUY2 picture at the frame's own size as camera RGB, a row at a time.
void WriteCameraRgbFromYuyv(const YuyvPicture& picture, std::size_t stride, std::uint8_t* out) {
  const libyuv::YuvConstants* matrix = RgbMatrix(picture.limitedRange);
  const std::size_t outStride = std::size_t{picture.width} * 2;
  for (std::uint32_t row = 0; row < picture.height; ++row) {
    YuyvToCameraRgb(picture.bytes + stride * row, out + outStride * row, matrix, picture.width);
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
    libyuv::I422ToYUY2(planes->y, planes->width, planes->u, planes->ChromaStride(), planes->v,
                       planes->ChromaStride(), corner, frameStride, planes->width, planes->height);
    if (limitedRange) {
      // Interleaving moves bytes without changing them, so each byte of the
      // rows just written expands as it would have in its plane.
      for (int row = 0; row < planes->height; ++row) {
        std::uint8_t* written = corner + std::size_t(row) * frameStride;
        CopyLimitedYuyvAsFull(written, written, std::size_t(planes->width) * 2);
      }
    }
    return;
  }
  const libyuv::YuvConstants* matrix = RgbMatrix(limitedRange);
  for (int row = 0; row < planes->height; ++row) {
    const std::size_t chromaAt = std::size_t(row) * planes->ChromaStride();
    WriteCameraRgbRow(planes->y + std::size_t(row) * planes->width, planes->u + chromaAt,
                      planes->v + chromaAt, matrix, static_cast<std::uint32_t>(planes->width),
                      corner + std::size_t(row) * frameStride);
  }
}

// The picture already is the frame: no scaling, no border.
bool FitsAsItStands(std::uint32_t pictureWidth, std::uint32_t pictureHeight,
                    const FitRectangle& fit, std::uint32_t frameWidth, std::uint32_t frameHeight) {
  return pictureWidth == frameWidth && pictureHeight == frameHeight && fit.width == frameWidth &&
         fit.height == frameHeight;
}

}  // namespace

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
  const bool sameSize = FitsAsItStands(picture.width, picture.height, fit, frameWidth, frameHeight);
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
  if (sameSize) {
    WriteCameraRgbFromYuyv(picture, stride, out);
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

void FitBgrxPictureThroughPlanes(const BgrxPicture& picture, std::uint32_t frameWidth,
                                 std::uint32_t frameHeight, std::uint32_t format,
                                 std::uint8_t* out) {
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

void FitBgrxPicture(const BgrxPicture& picture, std::uint32_t frameWidth, std::uint32_t frameHeight,
                    std::uint32_t format, std::uint8_t* out) {
  const FitRectangle fit = FitPictureInFrame(
      picture.aspectWidth ? picture.aspectWidth : picture.width,
      picture.aspectHeight ? picture.aspectHeight : picture.height, frameWidth, frameHeight);
  if (!FitsAsItStands(picture.width, picture.height, fit, frameWidth, frameHeight)) {
    FitBgrxPictureThroughPlanes(picture, frameWidth, frameHeight, format, out);
    return;
  }
  // A row at a time, so nothing the size of the frame is written but the
  // frame, and no lock is taken.
  const std::size_t rowBytes = std::size_t{frameWidth} * 2;
  for (std::uint32_t row = 0; row < picture.height; ++row) {
    WriteFrameRowFromBgrx(picture.bytes + picture.stride * row, picture.width, format,
                          out + rowBytes * row);
  }
}

}  // namespace pixels
