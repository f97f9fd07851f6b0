// Scaling a YUV 4:2:2 picture into a frame, keeping its aspect ratio, with
// libyuv; range expansion and the camera's RGB byte order.
#include "frame_fit.h"

#include <libyuv.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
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
  for (std::size_t i = 0; i < count; ++i) plane[i] = table[plane[i]];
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
  for (std::size_t at = 0; at < bytes; at += 4) std::memcpy(out + at, FIT_BLACK_YUYV, 4);
}

}  // namespace

FitRectangle FitPictureInFrame(std::uint32_t pictureWidth, std::uint32_t pictureHeight,
                               std::uint32_t frameWidth, std::uint32_t frameHeight) {
  const std::uint64_t across = std::uint64_t{pictureWidth} * frameHeight;
  const std::uint64_t down = std::uint64_t{frameWidth} * pictureHeight;
  std::uint32_t width = frameWidth;
  std::uint32_t height = frameHeight;
  if (across > down) {
    // Wider than the frame: full width, height to the nearest row.
    height = static_cast<std::uint32_t>((std::uint64_t{pictureHeight} * frameWidth * 2 + pictureWidth) /
                                        (std::uint64_t{pictureWidth} * 2));
    height = std::clamp<std::uint32_t>(height, 1, frameHeight);
  } else if (across < down) {
    // Narrower: full height, width to the nearest pixel pair.
    const std::uint64_t pairs = (std::uint64_t{pictureWidth} * frameHeight + pictureHeight) /
                                (std::uint64_t{pictureHeight} * 2);
    width = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(pairs * 2), 2, frameWidth);
  }
  const std::uint32_t x = ((frameWidth - width) / 2) & ~1u;
  const std::uint32_t y = (frameHeight - height) / 2;
  return {x, y, width, height};
}

void FitYuyvPicture(const YuyvPicture& picture, std::uint32_t frameWidth, std::uint32_t frameHeight,
                    std::uint32_t format, std::uint8_t* out) {
  const std::size_t frameBytes = std::size_t{frameWidth} * frameHeight * 2;
  const bool sameSize = picture.width == frameWidth && picture.height == frameHeight;
  if (sameSize && format == CAMERA_FORMAT_YUV && !picture.limitedRange) {
    std::memcpy(out, picture.bytes, frameBytes);
    return;
  }
  thread_local PlaneSet source;
  thread_local PlaneSet scaled;
  thread_local std::vector<std::uint8_t> argb;

  source.Resize(picture.width, picture.height);
  libyuv::YUY2ToI422(picture.bytes, static_cast<int>(picture.width * 2), source.y, source.width,
                     source.u, source.ChromaStride(), source.v, source.ChromaStride(), source.width,
                     source.height);
  const FitRectangle fit = FitPictureInFrame(picture.width, picture.height, frameWidth, frameHeight);
  PlaneSet* planes = &source;
  if (!sameSize) {
    scaled.Resize(fit.width, fit.height);
    libyuv::I422Scale(source.y, source.width, source.u, source.ChromaStride(), source.v,
                      source.ChromaStride(), source.width, source.height, scaled.y, scaled.width,
                      scaled.u, scaled.ChromaStride(), scaled.v, scaled.ChromaStride(), scaled.width,
                      scaled.height, libyuv::kFilterBilinear);
    planes = &scaled;
  }
  if (!sameSize) FillBlack(format, out, frameBytes);
  const int frameStride = static_cast<int>(frameWidth * 2);
  std::uint8_t* corner = out + std::size_t{fit.y} * frameStride + std::size_t{fit.x} * 2;

  if (format == CAMERA_FORMAT_YUV) {
    if (picture.limitedRange) {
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
      picture.limitedRange ? &libyuv::kYuvI601Constants : &libyuv::kYuvJPEGConstants;
  argb.resize(std::size_t(planes->width) * planes->height * 4);
  libyuv::I422ToARGBMatrix(planes->y, planes->width, planes->u, planes->ChromaStride(), planes->v,
                           planes->ChromaStride(), argb.data(), planes->width * 4, matrix,
                           planes->width, planes->height);
  libyuv::ARGBToARGB1555(argb.data(), planes->width * 4, corner, frameStride, planes->width,
                         planes->height);
  // libyuv writes little-endian words with the alpha bit set; the camera
  // sends 5-5-5 high byte first with the top bit clear.
  for (int row = 0; row < planes->height; ++row) {
    std::uint8_t* pixel = corner + std::size_t(row) * frameStride;
    for (int column = 0; column < planes->width; ++column, pixel += 2) {
      const std::uint8_t low = pixel[0];
      pixel[0] = static_cast<std::uint8_t>(pixel[1] & 0x7F);
      pixel[1] = low;
    }
  }
}

}  // namespace camera_core
