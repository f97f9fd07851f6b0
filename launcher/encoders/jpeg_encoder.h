// JPEG pictures of the 5-5-5 screen, through libjpeg-turbo.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace launcher {

class JpegEncoder {
 public:
  static constexpr int DEFAULT_QUALITY = 80;

  explicit JpegEncoder(int quality = DEFAULT_QUALITY);
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // Encodes width x height pixels (row-major, 5-5-5 in the low 15 bits)
  // into *jpeg, replacing what it held. The Y, Cb and Cr planes are kept
  // from call to call, so a stream of same-sized pictures allocates nothing after
  // the first. False with why in error when libjpeg-turbo refuses, or could
  // not be loaded.
  bool Encode(const std::uint16_t* pixels, int width, int height, std::vector<std::uint8_t>* jpeg,
              std::string* error);

 private:
  void* handle_ = nullptr;  // tjhandle
  int quality_;
  std::string unavailable_;                      // why handle_ is null
  std::vector<std::uint8_t> planes_;             // luma, then Cb, then Cr, 4:2:0
  std::unique_ptr<unsigned char[]> compressed_;  // libjpeg-turbo's output
  unsigned long compressedBytes_ = 0;            // its worst-case size
};

}  // namespace launcher
