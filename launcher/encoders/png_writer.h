// Screenshots: the 5-5-5 screen surface written as an 8-bit RGB PNG.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <platform_seams.h>

namespace launcher {

// One 5-bit channel widened to 8 bits by repeating its top bits, so 0 stays 0
// and 31 becomes 255.
constexpr std::uint8_t WidenChannelByBitRepeat(unsigned channel) {
  return static_cast<std::uint8_t>((channel << 3) | (channel >> 2));
}

// Writes image to path: to a new file beside it first, which then takes the
// path's place, so the path never holds a part of a picture, and a path that
// names anything but a regular file (a FIFO, a device, a folder) is refused
// rather than opened. cancelled is asked between rows; when it says true the
// write stops and leaves nothing behind. False with a one-line reason naming
// the path when the file cannot be created or written.
bool WritePng(const std::string& path, const platform::ScreenImage& image, std::string* error,
              const std::function<bool()>& cancelled = {});

// The same picture as WritePng, byte for byte, into *png (replacing what it
// held) instead of a file. False with a one-line reason when out of memory.
bool EncodePng(const platform::ScreenImage& image, std::vector<std::uint8_t>* png,
               std::string* error);

}  // namespace launcher
