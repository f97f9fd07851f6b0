// The stream's "capture stopped" and "no signal" band.
#include "feed/picture_band.h"

#include <platform_seams.h>

#include <algorithm>

namespace launcher {

void DrawPictureBand(std::uint16_t* pixels, int width, int height, std::string_view text) {
  // The inner max avoids dividing by zero for text of no width; the outer keeps narrow pictures at
  // scale 1: 240 / 3 / 90 gives 0.
  const int scale = std::max(1, width / 3 / std::max(1, platform::TextWidth(text, 1)));
  const int textHeight = 7 * scale;
  // Twice the text height leaves half of it as margin above and below; the clamp keeps the fill
  // inside a short picture.
  const int bandHeight = std::min(height, textHeight * 2);
  const int top = (height - bandHeight) / 2;
  for (int y = top; y < top + bandHeight; ++y) {
    std::fill_n(pixels + static_cast<std::size_t>(y) * width, width, BAND_BACKGROUND);
  }
  platform::DrawTextInto(pixels, width, height, (width - platform::TextWidth(text, scale)) / 2,
                         top + (bandHeight - textHeight) / 2, scale, text, BAND_TEXT);
}

}  // namespace launcher
