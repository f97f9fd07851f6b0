// Fitting a YUV 4:2:2 or BGRx picture into a frame of another size: scaled
// keeping its aspect ratio, centred, black borders, delivered as the
// camera's YUV or RGB bytes. Used by the sources that scale in the driver
// (sized raw files, GStreamer pictures).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pixels {

// Where a picture lands inside a frame: whole pixel pairs across.
struct FitRectangle {
  std::uint32_t x;
  std::uint32_t y;
  std::uint32_t width;
  std::uint32_t height;
};

// The largest rectangle of the picture's aspect ratio inside the frame,
// centred; its width and left edge are even (pixels pair up in 4:2:2).
FitRectangle FitPictureInFrame(std::uint32_t pictureWidth, std::uint32_t pictureHeight,
                               std::uint32_t frameWidth, std::uint32_t frameHeight);

struct YuyvPicture {
  const std::uint8_t* bytes;  // Y0 U Y1 V
  std::uint32_t width;
  std::uint32_t height;
  bool limitedRange;       // Y 16..235, U and V 16..240: expanded to full range
  std::size_t stride = 0;  // bytes from one row to the next; 0: width x 2
  // The shape it is shown in, for pixels that are not square; 0: width x height.
  std::uint32_t aspectWidth = 0;
  std::uint32_t aspectHeight = 0;
};

// Writes frameWidth x frameHeight x 2 bytes at out in `format`
// (CAMERA_FORMAT_YUV: Y0 U Y1 V, full range; CAMERA_FORMAT_RGB: 5-5-5,
// high byte first). The picture at its own size in YUV is copied in one
// pass: as it stands in full range, expanded in limited range.
void FitYuyvPicture(const YuyvPicture& picture, std::uint32_t frameWidth, std::uint32_t frameHeight,
                    std::uint32_t format, std::uint8_t* out);

// A picture of 8-bit B, G, R, x bytes (libyuv's ARGB), full range.
struct BgrxPicture {
  const std::uint8_t* bytes;
  std::uint32_t width;
  std::uint32_t height;
  std::size_t stride;             // bytes from one row to the next
  std::uint32_t aspectWidth = 0;  // as YuyvPicture
  std::uint32_t aspectHeight = 0;
};

// As FitYuyvPicture, for an RGB picture; YUV frames get full-range BT.601.
// The picture at its own size goes a row at a time, with no buffer the size
// of the frame; any other through FitBgrxPictureThroughPlanes.
void FitBgrxPicture(const BgrxPicture& picture, std::uint32_t frameWidth, std::uint32_t frameHeight,
                    std::uint32_t format, std::uint8_t* out);

// The same bytes made through full-range 4:2:2 planes of the whole picture
// (scaled as planes when the sizes differ), in a scratch kept for the
// process: the way a picture that must be scaled or bordered goes, and the
// reference the row path is held to.
void FitBgrxPictureThroughPlanes(const BgrxPicture& picture, std::uint32_t frameWidth,
                                 std::uint32_t frameHeight, std::uint32_t format,
                                 std::uint8_t* out);

}  // namespace pixels
