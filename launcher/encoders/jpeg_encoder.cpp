// JPEG pictures of the 5-5-5 screen, through libjpeg-turbo.
#include "encoders/jpeg_encoder.h"

#include <new>

#include "encoders/png_writer.h"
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
  const std::size_t count = static_cast<std::size_t>(width) * height;
  try {
    rgb_.resize(count * 3);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
  // The same widening as the PNG screenshots, so both show the same colours.
  std::uint8_t* out = rgb_.data();
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t pixel = pixels[i];
    out[0] = WidenChannel((pixel >> 10) & 0x1F);
    out[1] = WidenChannel((pixel >> 5) & 0x1F);
    out[2] = WidenChannel(pixel & 0x1F);
    out += 3;
  }
  // Into a buffer of the worst-case size, so libjpeg-turbo never reallocates
  // behind the vector's back.
  const unsigned long bound = Tj().BufSize(width, height, TJSAMP_420);
  try {
    jpeg->resize(bound);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
  unsigned char* target = jpeg->data();
  unsigned long size = bound;
  if (Tj().Compress2(handle_, rgb_.data(), width, width * 3, height, TJPF_RGB, &target, &size,
                     TJSAMP_420, quality_, TJFLAG_NOREALLOC | TJFLAG_FASTDCT) != 0) {
    return fail(Tj().GetErrorStr2(handle_));
  }
  jpeg->resize(size);
  return true;
}

}  // namespace launcher
