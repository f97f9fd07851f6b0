// Text in the buttons' font drawn into pictures other than the screen, for
// the launcher's own marks on copies of it.
#include <platform_seams.h>

#include "window/bitmap_font.h"

namespace platform {

// Each set glyph bit becomes a scale by scale block of colour; clear bits leave the picture
// untouched. The pixels must hold width * height entries, rows packed without padding.
void DrawTextInto(std::uint16_t* pixels, int width, int height, int x, int y, int scale,
                  std::string_view text, std::uint16_t colour) {
  for (std::size_t index = 0; index < text.size(); ++index) {
    // Going through unsigned char keeps a byte above 127 from turning negative where char is
    // signed.
    const auto& glyph =
        window::GlyphOf(static_cast<wchar_t>(static_cast<unsigned char>(text[index])));
    const int left = x + static_cast<int>(index) * window::FONT_ADVANCE * scale;
    for (int column = 0; column < window::FONT_GLYPH_WIDTH; ++column) {
      for (int row = 0; row < window::FONT_GLYPH_HEIGHT; ++row) {
        if ((glyph[static_cast<std::size_t>(column)] >> row & 1) == 0) {
          continue;
        }
        for (int dy = 0; dy < scale; ++dy) {
          const int py = y + row * scale + dy;
          for (int dx = 0; dx < scale; ++dx) {
            const int px = left + column * scale + dx;
            // Clipping is per pixel, so text may start at a negative x or run past an edge.
            if (px >= 0 && px < width && py >= 0 && py < height) {
              pixels[static_cast<std::size_t>(py) * width + px] = colour;
            }
          }
        }
      }
    }
  }
}

int TextWidth(std::string_view text, int scale) {
  // Three characters at scale 2 give (3 * 6 - 1) * 2 = 34; without the empty check, no text would
  // give -scale.
  return text.empty() ? 0 : (static_cast<int>(text.size()) * window::FONT_ADVANCE - 1) * scale;
}

}  // namespace platform
