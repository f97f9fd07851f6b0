// A small built-in 5x7 bitmap font for printable ASCII, for button labels.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace platform::window {

constexpr int FONT_GLYPH_WIDTH = 5;
constexpr int FONT_GLYPH_HEIGHT = 7;
constexpr int FONT_ADVANCE = FONT_GLYPH_WIDTH + 1;  // one blank column between glyphs

// One byte per column, left to right; bit 0 is the top row. Characters
// outside printable ASCII show as '?'.
using FontGlyph = std::array<std::uint8_t, FONT_GLYPH_WIDTH>;
const FontGlyph& GlyphOf(wchar_t character);

// Width in pixels of text drawn in this font (no trailing blank column).
int FontTextWidth(std::wstring_view text);

}  // namespace platform::window
