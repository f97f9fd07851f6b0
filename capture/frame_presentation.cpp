// Drawing the frame in the frame buffer into the main window, below the control strip.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include <app_state.h>
#include <frame_capture.h>
#include <yuv_convert.h>

namespace {

using FillPicture = void (*)(const BYTE* source, BYTE* pixels, std::int32_t width,
                             std::int32_t height);

void FillConverted(const BYTE* source, BYTE* pixels, std::int32_t width, std::int32_t height) {
  ConvertYuvFrame(source, pixels, width, height);
}

// The RGB copy goes in slices of this many bytes. The host's memcpy moves a
// longer run with the string-move instruction, which on some x86 cores is
// many times slower when the destination does not sit at the source's offset
// within a 64-byte line, as it never does in a copy one byte on: where the
// allocator happened to put the bitmap, a 352 x 288 RGB frame took 89 us
// instead of 23. Shorter runs take its vector loop, which does not mind.
constexpr std::size_t PRESENT_COPY_SLICE_BYTES = 2048;

// The copy starts one byte into the picture and is three bytes shorter than
// the frame: each pixel takes its high byte from the even frame byte before
// its low byte, which is the order the camera's RGB output uses.
void FillCopied(const BYTE* source, BYTE* pixels, std::int32_t width, std::int32_t height) {
  const std::size_t frameBytes =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2u;
  if (frameBytes <= 3) {
    return;
  }
  const std::size_t copyBytes = frameBytes - 3;
  for (std::size_t done = 0; done < copyBytes; done += PRESENT_COPY_SLICE_BYTES) {
    std::memcpy(pixels + 1 + done, source + done,
                std::min(PRESENT_COPY_SLICE_BYTES, copyBytes - done));
  }
}

// Each frame gets its own bitmap and memory context and releases them, and
// the window's context, before returning. A failed GetDC, CreateDIBSection or
// CreateCompatibleDC drops the frame. Returns whether the frame was drawn.
bool PresentPicture(const BYTE* source, std::int32_t width, std::int32_t height, FillPicture fill) {
  HWND window = appState.mainWindow;

  HDC dc = GetDC(window);
  if (dc == nullptr) {
    return false;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows run top to bottom
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 16;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (bitmap == nullptr || pixels == nullptr) {
    if (bitmap != nullptr) {
      DeleteObject(bitmap);
    }
    ReleaseDC(window, dc);
    return false;
  }
  HDC memoryDc = CreateCompatibleDC(dc);
  if (memoryDc == nullptr) {
    DeleteObject(bitmap);
    ReleaseDC(window, dc);
    return false;
  }

  fill(source, static_cast<BYTE*>(pixels), width, height);

  // The window rectangle is in screen coordinates and is used unchanged in
  // the window's context: the main window starts at the screen's origin.
  RECT rect{};
  GetWindowRect(window, &rect);
  HGDIOBJ previous = SelectObject(memoryDc, bitmap);
  BitBlt(dc, rect.left, rect.top + PICTURE_TOP, width, height, memoryDc, 0, 0, SRCCOPY);
  SelectObject(memoryDc, previous);
  DeleteDC(memoryDc);
  DeleteObject(bitmap);
  ReleaseDC(window, dc);
  return true;
}

}  // namespace

void PresentYuvFrame(const BYTE* source, std::int32_t width, std::int32_t height) {
  PresentPicture(source, width, height, FillConverted);
}

void PresentRgbFrame(const BYTE* source, std::int32_t width, std::int32_t height) {
  if (PresentPicture(source, width, height, FillCopied)) {
    NKDbgPrintfW(L"-- Done paint picture \r\n");
  }
}
