// The predefined "BUTTON" class: a push button face with its label, pressed
// while the mouse button is held on it, WM_COMMAND to its parent on a click.
#include <algorithm>

#include "window/bitmap_font.h"
#include "window/window_state.h"

namespace platform::window {
namespace {

// Greys of a raised face; the border is dark but not black, so a button stays
// visible against a black window.
constexpr std::uint16_t BUTTON_BORDER = gdi::Rgb555(4, 4, 4);
constexpr std::uint16_t BUTTON_FACE = gdi::Rgb555(24, 24, 24);
constexpr std::uint16_t BUTTON_FACE_PRESSED = gdi::Rgb555(16, 16, 16);
constexpr std::uint16_t BUTTON_HIGHLIGHT = gdi::Rgb555(31, 31, 31);
constexpr std::uint16_t BUTTON_SHADOW = gdi::Rgb555(10, 10, 10);
constexpr std::uint16_t BUTTON_TEXT = gdi::Rgb555(0, 0, 0);
constexpr WORD BUTTON_CLICKED = 0;  // the click notification code in WM_COMMAND's high word

void DrawLabel(gdi::ScreenCanvas& canvas, std::wstring_view label, int left, int top,
               const RECT& clip) {
  for (std::size_t index = 0; index < label.size(); ++index) {
    const FontGlyph& glyph = GlyphOf(label[index]);
    const int glyphLeft = left + static_cast<int>(index) * FONT_ADVANCE;
    for (int column = 0; column < FONT_GLYPH_WIDTH; ++column) {
      for (int row = 0; row < FONT_GLYPH_HEIGHT; ++row) {
        if ((glyph[column] >> row) & 1) {
          canvas.PutPixel(glyphLeft + column, top + row, clip, BUTTON_TEXT);
        }
      }
    }
  }
}

// Lock held. Returns whether the button was pressed before.
bool SetPressed(Window& button, bool pressed) {
  const bool was = button.pressed;
  if (was != pressed) {
    button.pressed = pressed;
    PaintWindowFace(button);
  }
  return was;
}

bool IsInside(const Window& button, LPARAM lParam) {
  // Client coordinates are signed 16-bit values: a release left of or above
  // the button arrives negative.
  const int x = static_cast<std::int16_t>(lParam & 0xFFFF);
  const int y = static_cast<std::int16_t>((lParam >> 16) & 0xFFFF);
  return x >= 0 && y >= 0 && x < button.rect.right - button.rect.left &&
         y < button.rect.bottom - button.rect.top;
}

}  // namespace

void PaintButtonFace(gdi::ScreenCanvas& canvas, const Window& button) {
  const RECT& rect = button.rect;
  const RECT& clip = button.drawTarget->clip;
  const bool pressed = button.pressed;
  canvas.FillRect(rect, clip, BUTTON_BORDER);
  const RECT bevel{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
  if (gdi::IsRectEmpty(bevel)) {
    return;
  }
  // A raised face is lit from the top left; pressed, the light swaps sides.
  canvas.FillRect(bevel, clip, pressed ? BUTTON_SHADOW : BUTTON_HIGHLIGHT);
  canvas.FillRect(RECT{bevel.left + 1, bevel.top + 1, bevel.right, bevel.bottom}, clip,
                  pressed ? BUTTON_HIGHLIGHT : BUTTON_SHADOW);
  const RECT face{bevel.left + 1, bevel.top + 1, bevel.right - 1, bevel.bottom - 1};
  canvas.FillRect(face, clip, pressed ? BUTTON_FACE_PRESSED : BUTTON_FACE);
  // Centred, and one pixel down and right while pressed, as if pushed in.
  const int shift = pressed ? 1 : 0;
  const int left = rect.left + (rect.right - rect.left - FontTextWidth(button.text)) / 2 + shift;
  const int top = rect.top + (rect.bottom - rect.top - FONT_GLYPH_HEIGHT) / 2 + shift;
  DrawLabel(canvas, button.text, left, top, gdi::IntersectRects(face, clip));
}

LRESULT ButtonProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_LBUTTONDOWN && message != WM_LBUTTONUP) {
    return DefWindowProcW(handle, message, wParam, lParam);
  }
  auto button = Windows().Find(handle);
  if (!button) {
    return 0;
  }
  bool clicked = false;
  {
    std::lock_guard lock(WindowingMutex());
    if (message == WM_LBUTTONDOWN) {
      SetPressed(*button, true);
    } else {
      clicked = SetPressed(*button, false) && IsInside(*button, lParam);
    }
  }
  // Sent outside the lock: the parent's procedure runs the tool's command.
  if (clicked && button->parent) {
    const WPARAM command = static_cast<WPARAM>(static_cast<WORD>(button->id)) |
                           (static_cast<WPARAM>(BUTTON_CLICKED) << 16);
    SendMessageW(button->parent, WM_COMMAND, command, reinterpret_cast<LPARAM>(handle));
  }
  return 0;
}

}  // namespace platform::window
