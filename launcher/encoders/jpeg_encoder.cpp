// JPEG pictures of the 5-5-5 screen, through libjpeg-turbo.
#include "encoders/jpeg_encoder.h"

#include <new>

#include "encoders/screen_yuv.h"
#include "encoders/turbojpeg_functions.h"

namespace launcher {

JpegEncoder::JpegEncoder(int quality) : quality_(quality) {
  if (!LoadTurboJpeg(&unavailable_)) {
    return;
  }
  handle_ = Tj().InitCompress();
  if (!handle_) {
    unavailable_ = "libjpeg-turbo did not start (out of memory)";
  }
}

JpegEncoder::~JpegEncoder() {
  if (handle_) {
    Tj().Destroy(handle_);
  }
}

bool JpegEncoder::Encode(const std::uint16_t* pixels, int width, int height,
                         std::vector<std::uint8_t>* jpeg, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) {
      *error = "cannot encode the picture as JPEG: " + why;
    }
    return false;
  };
  if (!handle_) {
    return fail(unavailable_);
  }
  if (width <= 0 || height <= 0) {
    return fail("the picture is empty");
  }
  const std::size_t lumaBytes = static_cast<std::size_t>(width) * height;
  const std::size_t chromaBytes =
      static_cast<std::size_t>(ScreenChromaWidth(width)) * ScreenChromaHeight(height);
  try {
    planes_.resize(lumaBytes + 2 * chromaBytes);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
  // The planes libjpeg-turbo would make itself from RGB, made here in one
  // vector pass: it then only transforms and codes them.
  std::uint8_t* luma = planes_.data();
  std::uint8_t* blue = luma + lumaBytes;
  std::uint8_t* red = blue + chromaBytes;
  ScreenToYuv420(pixels, width, height, luma, blue, red);
  // Into the encoder's own buffer of the worst-case size, kept from call to
  // call (so libjpeg-turbo never reallocates, and no picture pays for fresh
  // pages); the picture gets only its bytes. Left uninitialised: the bound
  // is about 4 MB at 1280x1049, of which a picture writes a few percent, and
  // only the pages written become resident.
  const unsigned long bound = Tj().BufSize(width, height, TJSAMP_420);
  if (compressedBytes_ < bound) {
    compressed_.reset(new (std::nothrow) unsigned char[bound]);
    compressedBytes_ = compressed_ ? bound : 0;
    if (!compressed_) {
      return fail("out of memory");
    }
  }
  unsigned char* target = compressed_.get();
  unsigned long size = bound;
  const unsigned char* planes[3] = {luma, blue, red};
  if (Tj().CompressFromYUVPlanes(handle_, planes, width, nullptr, height, TJSAMP_420, &target,
                                 &size, quality_, TJFLAG_NOREALLOC | TJFLAG_FASTDCT) != 0) {
    return fail(Tj().GetErrorStr2(handle_));
  }
  try {
    jpeg->assign(target, target + size);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
  return true;
}

}  // namespace launcher
