// The SDL display under SDL's dummy video driver: host keys, mouse buttons
// and close events become the platform's input, the window appears with the
// main window's title, and the screen reaches the window's pixels.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <monotonic_clock.h>
#include <platform.h>
#include <platform_seams.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "../../platform/display/sdl_keys.h"
#include "../../platform/display/view_fit.h"

namespace {

constexpr int SCREEN_WIDTH = 320;
constexpr int SCREEN_HEIGHT = 240;
constexpr LPCWSTR DISPLAY_TEST_CLASS = L"SDLTESTCLASS";

struct Received {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

LRESULT TestProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

ATOM RegisterTestClass() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = TestProcedure;
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszClassName = DISPLAY_TEST_CLASS;
  return RegisterClassW(&windowClass);
}

// A visible top-level window of the test class: the main window the display shows.
HWND CreateMainWindow(LPCWSTR title = L"CSI_APP") {
  HWND window =
      CreateWindowExW(0, DISPLAY_TEST_CLASS, title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(window, nullptr);
  return window;
}

LPARAM PointParameter(int x, int y) { return static_cast<LPARAM>((y << 16) | x); }

SDL_Window* TheSdlWindow() {
  // The display owns exactly one window; SDL numbers windows from 1 and
  // never reuses a number within a process.
  for (Uint32 id = 1; id < 1000; ++id) {
    if (SDL_Window* window = SDL_GetWindowFromID(id)) {
      return window;
    }
  }
  return nullptr;
}

struct Rgb {
  Uint8 red, green, blue;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& rgb) {
  return os << int(rgb.red) << "," << int(rgb.green) << "," << int(rgb.blue);
}

// What the window shows at a window pixel, read from its renderer when the
// display draws with one, otherwise from its surface.
Rgb WindowPixel(int x, int y) {
  if (SDL_Renderer* renderer = SDL_GetRenderer(TheSdlWindow())) {
    Uint8 bgrx[4] = {1, 2, 3, 4};
    const SDL_Rect spot{x, y, 1, 1};
    if (SDL_RenderReadPixels(renderer, &spot, SDL_PIXELFORMAT_RGB888, bgrx, 4) != 0) {
      return Rgb{1, 2, 3};
    }
    // RGB888 is a 32-bit word 0x00RRGGBB, little-endian in memory.
    return Rgb{bgrx[2], bgrx[1], bgrx[0]};
  }
  SDL_Surface* surface = SDL_GetWindowSurface(TheSdlWindow());
  if (!surface || x < 0 || y < 0 || x >= surface->w || y >= surface->h) {
    return Rgb{1, 2, 3};
  }
  const auto* row =
      static_cast<const Uint8*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch;
  Uint32 value = 0;
  std::memcpy(&value, row + x * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
  Rgb rgb{};
  SDL_GetRGB(value, surface->format, &rgb.red, &rgb.green, &rgb.blue);
  return rgb;
}

// Pumps the display until the condition holds; false after two seconds.
template <typename Condition>
bool PumpDisplayUntil(const platform::DisplayBackend* display, Condition condition) {
  for (int round = 0; round < 400; ++round) {
    if (condition()) {
      return true;
    }
    display->pump(5);
  }
  return condition();
}

// Each test runs with both ways of presenting: SDL's window surface and,
// where a machine has none, a renderer's texture.
class SdlDisplay : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    // Runs anywhere, with or without a desktop.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("CSI_SDL_PRESENT", GetParam(), 1);
    platform::CreateScreen(SCREEN_WIDTH, SCREEN_HEIGHT);
    std::string error;
    display_ = platform::OpenSdlDisplay(&error);
    ASSERT_NE(display_, nullptr) << error;
    EXPECT_STREQ(display_->name, "sdl");
    platform::SetDisplay(display_);
    ASSERT_NE(RegisterTestClass(), 0);
  }

  void TearDown() override {
    platform::SetDisplay(nullptr);
    platform::CloseSdlDisplay();
    platform::ResetPlatform();
    unsetenv("CSI_SDL_PRESENT");
  }

  // Queues SDL events, then a quit event as the end mark, and returns what
  // this thread's message loop received up to the WM_CLOSE that the quit
  // becomes. The loop pumps the display, so it is the display that turns
  // the events into messages; a missing translation shows as a shorter list,
  // never as a hang.
  std::vector<Received> Deliver(std::vector<SDL_Event> events) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    events.push_back(quit);
    for (SDL_Event& event : events) {
      EXPECT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    std::vector<Received> received;
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.message == WM_CLOSE) {
        break;
      }
      received.push_back({message.message, message.wParam, message.lParam});
      DispatchMessageW(&message);
    }
    return received;
  }

  template <typename Condition>
  bool PumpUntil(Condition condition) {
    return PumpDisplayUntil(display_, condition);
  }

  const platform::DisplayBackend* display_ = nullptr;
};

SDL_Event KeyEvent(SDL_Scancode scancode, bool down) {
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = scancode;
  return event;
}

SDL_Event ButtonEvent(Uint8 button, int x, int y, bool down) {
  SDL_Event event{};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.button = button;
  event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.button.x = x;
  event.button.y = y;
  return event;
}

struct KeyCase {
  SDL_Scancode scancode;
  UINT virtualKey;  // 0: the key delivers nothing
};

// Letters, digits and the tool's own keys; a few others by position.
constexpr KeyCase KEY_CASES[] = {
    {SDL_SCANCODE_A, 'A'},
    {SDL_SCANCODE_C, 'C'},
    {SDL_SCANCODE_Z, 'Z'},
    {SDL_SCANCODE_0, '0'},
    {SDL_SCANCODE_1, '1'},
    {SDL_SCANCODE_9, '9'},
    {SDL_SCANCODE_SLASH, 0xBF},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD},
    {SDL_SCANCODE_LEFTBRACKET, 0xDB},
    {SDL_SCANCODE_ESCAPE, 0x1B},
    {SDL_SCANCODE_RETURN, 0x0D},
    {SDL_SCANCODE_SPACE, 0x20},
    {SDL_SCANCODE_LEFT, 0x25},
    {SDL_SCANCODE_UP, 0x26},
    {SDL_SCANCODE_RIGHT, 0x27},
    {SDL_SCANCODE_DOWN, 0x28},
    {SDL_SCANCODE_F1, 0x70},
    {SDL_SCANCODE_F12, 0x7B},
    {SDL_SCANCODE_KP_0, 0x60},
    {SDL_SCANCODE_KP_9, 0x69},
    {SDL_SCANCODE_LSHIFT, 0x10},
    {SDL_SCANCODE_UNKNOWN, 0},
    {SDL_SCANCODE_APPLICATION, 0},
    {SDL_SCANCODE_MUTE, 0},
};

TEST(SdlKeys, MapScancodesToVirtualKeys) {
  for (const KeyCase& row : KEY_CASES) {
    EXPECT_EQ(platform::VirtualKeyOfScancode(row.scancode), row.virtualKey)
        << SDL_GetScancodeName(row.scancode);
  }
}

TEST_P(SdlDisplay, KeysBecomeKeyDownAndKeyUpOfTheMainWindow) {
  CreateMainWindow();
  for (const KeyCase& row : KEY_CASES) {
    const auto received = Deliver({KeyEvent(row.scancode, true), KeyEvent(row.scancode, false)});
    if (row.virtualKey == 0) {
      EXPECT_TRUE(received.empty()) << SDL_GetScancodeName(row.scancode);
      continue;
    }
    ASSERT_EQ(received.size(), 2u) << SDL_GetScancodeName(row.scancode);
    EXPECT_EQ(received[0].message, WM_KEYDOWN);
    EXPECT_EQ(received[0].wParam, row.virtualKey);
    EXPECT_EQ(received[1].message, WM_KEYUP);
    EXPECT_EQ(received[1].wParam, row.virtualKey);
  }
}

TEST_P(SdlDisplay, TheLeftButtonBecomesButtonMessagesAtTheScreenPoint) {
  CreateMainWindow();
  const auto received = Deliver(
      {ButtonEvent(SDL_BUTTON_LEFT, 30, 40, true), ButtonEvent(SDL_BUTTON_LEFT, 30, 40, false),
       ButtonEvent(SDL_BUTTON_RIGHT, 5, 6, true), ButtonEvent(SDL_BUTTON_RIGHT, 5, 6, false),
       ButtonEvent(SDL_BUTTON_LEFT, 0, 0, true),
       ButtonEvent(SDL_BUTTON_LEFT, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, false)});
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0].message, WM_LBUTTONDOWN);
  EXPECT_EQ(received[0].lParam, PointParameter(30, 40));
  EXPECT_EQ(received[1].message, WM_LBUTTONUP);
  EXPECT_EQ(received[1].lParam, PointParameter(30, 40));
  EXPECT_EQ(received[2].message, WM_LBUTTONDOWN);
  EXPECT_EQ(received[2].lParam, PointParameter(0, 0));
  EXPECT_EQ(received[3].message, WM_LBUTTONUP);
  EXPECT_EQ(received[3].lParam, PointParameter(SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1));
}

TEST_P(SdlDisplay, ClosingTheHostWindowIsWmClose) {
  HWND window = CreateMainWindow();
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  ASSERT_EQ(SDL_PushEvent(&close), 1);
  MSG message{};
  ASSERT_GT(GetMessageW(&message, nullptr, 0, 0), 0);
  EXPECT_EQ(message.message, WM_CLOSE);
  EXPECT_EQ(message.hwnd, window);
  // Handled by default, it ends the window as the tool expects.
  DispatchMessageW(&message);
  EXPECT_FALSE(IsWindow(window));
}

TEST_P(SdlDisplay, TheWindowAppearsWithTheMainWindowsTitle) {
  SDL_Window* host = TheSdlWindow();
  ASSERT_NE(host, nullptr);
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(host, &width, &height);
  EXPECT_EQ(width, SCREEN_WIDTH);
  EXPECT_EQ(height, SCREEN_HEIGHT);
  // Hidden until the program has a window to show.
  EXPECT_TRUE(SDL_GetWindowFlags(host) & SDL_WINDOW_HIDDEN);
  CreateMainWindow(L"CSI_APP \u00e9");
  EXPECT_FALSE(SDL_GetWindowFlags(host) & SDL_WINDOW_HIDDEN);
  EXPECT_EQ(std::string(SDL_GetWindowTitle(host)), "CSI_APP \xc3\xa9");
}

TEST_P(SdlDisplay, TheTitleShowsTheFiguresAfterTheMainWindowsTitle) {
  SDL_Window* host = TheSdlWindow();
  ASSERT_NE(host, nullptr);
  CreateMainWindow();
  EXPECT_EQ(std::string(SDL_GetWindowTitle(host)), "CSI_APP");
  platform::SetTitleFigures("1280x1024 YUV - 30.0 fps - 0 empty");
  Deliver({});  // the figures are taken when the display pumps
  EXPECT_EQ(std::string(SDL_GetWindowTitle(host)), "CSI_APP - 1280x1024 YUV - 30.0 fps - 0 empty");
  platform::SetTitleFigures("88x72 RGB - 12.5 fps - 3 empty");
  Deliver({});
  EXPECT_EQ(std::string(SDL_GetWindowTitle(host)), "CSI_APP - 88x72 RGB - 12.5 fps - 3 empty");
  platform::SetTitleFigures("");
  Deliver({});
  EXPECT_EQ(std::string(SDL_GetWindowTitle(host)), "CSI_APP");
}

TEST_P(SdlDisplay, FiguresThatCameBeforeTheMainWindowFollowItsTitle) {
  SDL_Window* host = TheSdlWindow();
  ASSERT_NE(host, nullptr);
  platform::SetTitleFigures("0x0 none - 0.0 fps - 0 empty");
  CreateMainWindow();
  Deliver({});
  EXPECT_EQ(std::string(SDL_GetWindowTitle(host)), "CSI_APP - 0x0 none - 0.0 fps - 0 empty");
}

TEST_P(SdlDisplay, TheScreenReachesTheWindowInFiveBitChannels) {
  HWND window = CreateMainWindow();
  // A 4x4 picture of one colour, blitted at 10,30.
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 4, -4, 1, 16, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  auto* pixels = static_cast<std::uint16_t*>(bits);
  for (int i = 0; i < 16; ++i) {
    pixels[i] = (31 << 10) | (16 << 5) | 1;
  }
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  HDC dc = GetDC(window);
  ASSERT_TRUE(BitBlt(dc, 10, 30, 4, 4, memory, 0, 0, SRCCOPY));
  ReleaseDC(window, dc);
  SelectObject(memory, previous);
  DeleteDC(memory);
  DeleteObject(bitmap);

  Deliver({});  // one pump at least: the changed screen is presented

  struct Probe {
    int x, y;
    Uint8 red, green, blue;
  };
  // A 5-bit channel is widened to c * 255 / 31 as SDL does: 31 -> 255, 16 -> 131, 1 -> 8.
  for (const Probe probe : {Probe{10, 30, 255, 131, 8}, Probe{13, 33, 255, 131, 8},
                            Probe{14, 30, 0, 0, 0}, Probe{10, 29, 0, 0, 0}, Probe{0, 0, 0, 0, 0}}) {
    EXPECT_EQ(WindowPixel(probe.x, probe.y), (Rgb{probe.red, probe.green, probe.blue}))
        << probe.x << "," << probe.y;
  }
}

// Draws a 4x4 picture of one colour at x, y of the window.
void BlitSquare(HWND window, int x, int y, std::uint16_t color) {
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 4, -4, 1, 16, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  for (int i = 0; i < 16; ++i) {
    static_cast<std::uint16_t*>(bits)[i] = color;
  }
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  HDC dc = GetDC(window);
  EXPECT_TRUE(BitBlt(dc, x, y, 4, 4, memory, 0, 0, SRCCOPY));
  ReleaseDC(window, dc);
  SelectObject(memory, previous);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

struct SizeCase {
  int width, height;
};
// A whole multiple, sizes that are not (borders at the sides, above and
// below), and a window smaller than the screen.
constexpr SizeCase SIZE_CASES[] = {{640, 480}, {500, 300}, {300, 400}, {961, 721}, {200, 150}};

// After the host window is resized, presses and releases land on the screen
// point the window shows there, and a press on the border is no press.
TEST_P(SdlDisplay, AfterAResizeMousePointsMapToTheScreenPointsShown) {
  CreateMainWindow();
  for (const SizeCase size : SIZE_CASES) {
    SDL_SetWindowSize(TheSdlWindow(), size.width, size.height);
    Deliver({});  // the size change is handled before the clicks
    const platform::display::ViewFit fit(SCREEN_WIDTH, SCREEN_HEIGHT, size.width, size.height);
    const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
    // The corners of the picture and a point inside, then a press on the
    // border (there is one at every size but the whole multiple: the
    // window's last column is border only if the picture leaves one).
    const int lastX = fit.Left() + fit.Width() - 1;
    const int lastY = fit.Top() + fit.Height() - 1;
    std::vector<SDL_Event> events = {
        ButtonEvent(SDL_BUTTON_LEFT, fit.Left(), fit.Top(), true),
        ButtonEvent(SDL_BUTTON_LEFT, lastX, lastY, false),
        ButtonEvent(SDL_BUTTON_LEFT, fit.Left() + fit.Width() / 3, fit.Top() + fit.Height() / 2,
                    true),
        ButtonEvent(SDL_BUTTON_LEFT, fit.Left() + fit.Width() / 3, fit.Top() + fit.Height() / 2,
                    false),
    };
    const bool sideBorder = fit.Left() > 0;
    const bool topBorder = fit.Top() > 0;
    if (sideBorder) {
      events.push_back(ButtonEvent(SDL_BUTTON_LEFT, fit.Left() - 1, size.height / 2, true));
    }
    if (topBorder) {
      events.push_back(ButtonEvent(SDL_BUTTON_LEFT, size.width / 2, fit.Top() - 1, true));
    }
    const auto received = Deliver(events);
    ASSERT_EQ(received.size(), 4u) << name;  // nothing of the border presses
    EXPECT_EQ(received[0].lParam, PointParameter(0, 0)) << name;
    EXPECT_EQ(received[1].lParam, PointParameter(SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1)) << name;
    const auto inside =
        fit.ScreenPointAt(fit.Left() + fit.Width() / 3, fit.Top() + fit.Height() / 2);
    ASSERT_TRUE(inside);
    // The hand-made expectation: a third of the way across, half way down.
    EXPECT_NEAR(inside->x, SCREEN_WIDTH / 3, 2) << name;
    EXPECT_NEAR(inside->y, SCREEN_HEIGHT / 2, 2) << name;
    EXPECT_EQ(received[2].lParam, PointParameter(inside->x, inside->y)) << name;
    EXPECT_EQ(received[3].message, WM_LBUTTONUP) << name;
  }
}

// At twice the size a screen pixel is a crisp 2x2 block; at a size that is
// no multiple the picture still fills the fit with the screen's pixels and
// the border is black.
TEST_P(SdlDisplay, TheScreenIsScaledIntoTheResizedWindow) {
  HWND window = CreateMainWindow();
  const std::uint16_t colour = (31 << 10) | (16 << 5) | 1;
  const Rgb shown{255, 131, 8};
  const Rgb black{0, 0, 0};
  BlitSquare(window, 10, 30, colour);
  SDL_SetWindowSize(TheSdlWindow(), 2 * SCREEN_WIDTH, 2 * SCREEN_HEIGHT);
  Deliver({});
  for (int y = 58; y < 70; ++y) {
    for (int x = 18; x < 30; ++x) {
      const bool inside = x >= 20 && x < 28 && y >= 60 && y < 68;
      EXPECT_EQ(WindowPixel(x, y), inside ? shown : black) << x << "," << y;
    }
  }
  SDL_SetWindowSize(TheSdlWindow(), 500, 300);
  Deliver({});
  const platform::display::ViewFit fit(SCREEN_WIDTH, SCREEN_HEIGHT, 500, 300);
  for (int y = 0; y < 300; y += 3) {
    for (int x = 0; x < 500; ++x) {
      const auto point = fit.ScreenPointAt(x, y);
      const bool square =
          point && point->x >= 10 && point->x < 14 && point->y >= 30 && point->y < 34;
      ASSERT_EQ(WindowPixel(x, y), square ? shown : black) << x << "," << y;
    }
  }
  // A change after the resize reaches the window where it shows, at the
  // next refresh.
  BlitSquare(window, 200, 100, 31);
  const int column = fit.Left() + fit.FirstColumn(201);
  const int row = fit.Top() + fit.FirstRow(101);
  EXPECT_TRUE(PumpUntil([&] { return WindowPixel(column, row) == Rgb{0, 0, 255}; }));
}

// The latency probe's light: the whole window white or black in place of
// the screen, with the moment it was shown; what the tool draws meanwhile
// waits, and shows once the flashes end.
TEST_P(SdlDisplay, AFlashFillsTheWholeWindowInPlaceOfTheScreenAndTellsItsMoment) {
  HWND window = CreateMainWindow();
  const Rgb red{255, 0, 0};
  const Rgb green{0, 255, 0};
  const Rgb white{255, 255, 255};
  const Rgb black{0, 0, 0};
  BlitSquare(window, 10, 30, 31 << 10);
  ASSERT_TRUE(PumpUntil([&] { return WindowPixel(10, 30) == red; }));

  const std::int64_t asked = platform::MonotonicNowNs();
  const std::uint64_t toWhite = platform::ShowDisplayFlash(platform::DisplayFlash::White);
  ASSERT_NE(toWhite, 0u);
  std::optional<std::int64_t> whiteShown;
  ASSERT_TRUE(PumpUntil(
      [&] { return (whiteShown = platform::WaitForDisplayFlash(toWhite, 0)).has_value(); }));
  EXPECT_GE(*whiteShown, asked);
  EXPECT_LE(*whiteShown, platform::MonotonicNowNs());
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{10, 30}, std::pair{319, 239}}) {
    EXPECT_EQ(WindowPixel(x, y), white) << x << "," << y;
  }
  // The tool draws on: nothing of it shows, not even after a resize, which
  // shows the flash again all over the new size.
  BlitSquare(window, 100, 100, 31 << 5);
  SDL_SetWindowSize(TheSdlWindow(), 500, 300);
  ASSERT_TRUE(PumpUntil([&] { return WindowPixel(499, 299) == white; }));
  EXPECT_EQ(WindowPixel(100, 100), white);

  const std::uint64_t toBlack = platform::ShowDisplayFlash(platform::DisplayFlash::Black);
  EXPECT_GT(toBlack, toWhite);
  std::optional<std::int64_t> blackShown;
  ASSERT_TRUE(PumpUntil(
      [&] { return (blackShown = platform::WaitForDisplayFlash(toBlack, 0)).has_value(); }));
  EXPECT_GE(*blackShown, *whiteShown);
  EXPECT_EQ(WindowPixel(0, 0), black);
  EXPECT_EQ(WindowPixel(499, 299), black);

  // Off: the screen again, with what was drawn during the flashes.
  const platform::display::ViewFit fit(SCREEN_WIDTH, SCREEN_HEIGHT, 500, 300);
  const int column = fit.Left() + fit.FirstColumn(101);
  const int row = fit.Top() + fit.FirstRow(101);
  const std::uint64_t off = platform::ShowDisplayFlash(platform::DisplayFlash::Off);
  ASSERT_TRUE(PumpUntil([&] { return platform::WaitForDisplayFlash(off, 0).has_value(); }));
  EXPECT_EQ(WindowPixel(column, row), green);
}

TEST_P(SdlDisplay, AFlashReplacedBeforeItWasShownHasNoMoment) {
  CreateMainWindow();
  const std::uint64_t replaced = platform::ShowDisplayFlash(platform::DisplayFlash::White);
  const std::uint64_t shown = platform::ShowDisplayFlash(platform::DisplayFlash::Black);
  ASSERT_TRUE(PumpUntil([&] { return platform::WaitForDisplayFlash(shown, 0).has_value(); }));
  EXPECT_EQ(platform::WaitForDisplayFlash(replaced, 0), std::nullopt);
  EXPECT_EQ(WindowPixel(0, 0), (Rgb{0, 0, 0}));
  // No window, no glass: nothing to ask, nothing to wait for.
  platform::SetDisplay(nullptr);
  platform::CloseSdlDisplay();
  EXPECT_EQ(platform::ShowDisplayFlash(platform::DisplayFlash::White), 0u);
  EXPECT_EQ(platform::WaitForDisplayFlash(shown + 1, 0), std::nullopt);
}

// The latency probe's drawing stage: when the window first sent the server a
// picture of the screen at a version or later; none for a version not drawn
// yet, and none while a flash stands in place of the screen.
TEST_P(SdlDisplay, TheWindowTellsWhenItFirstShowedEachVersionOfTheScreen) {
  HWND window = CreateMainWindow();
  BlitSquare(window, 10, 30, 31 << 10);
  ASSERT_TRUE(PumpUntil([&] { return WindowPixel(10, 30) == Rgb{255, 0, 0}; }));
  const std::uint64_t before = platform::ScreenVersion();
  EXPECT_EQ(platform::WaitForScreenShown(before + 1, 0), std::nullopt) << "not drawn yet";
  const std::int64_t drawn = platform::MonotonicNowNs();
  BlitSquare(window, 100, 100, 31 << 5);
  std::optional<std::int64_t> shown;
  ASSERT_TRUE(
      PumpUntil([&] { return (shown = platform::WaitForScreenShown(before + 1, 0)).has_value(); }));
  EXPECT_GE(*shown, drawn);
  EXPECT_LE(*shown, platform::MonotonicNowNs());
  // Later presents do not move the moment of a version already shown.
  BlitSquare(window, 150, 100, 31);
  ASSERT_TRUE(PumpUntil([&] { return platform::WaitForScreenShown(before + 2, 0).has_value(); }));
  EXPECT_EQ(platform::WaitForScreenShown(before + 1, 0), shown);

  const std::uint64_t flash = platform::ShowDisplayFlash(platform::DisplayFlash::White);
  ASSERT_TRUE(PumpUntil([&] { return platform::WaitForDisplayFlash(flash, 0).has_value(); }));
  const std::uint64_t during = platform::ScreenVersion();
  BlitSquare(window, 200, 100, 31);
  for (int pump = 0; pump < 5; ++pump) {
    display_->pump(10);
  }
  EXPECT_EQ(platform::WaitForScreenShown(during + 1, 0), std::nullopt)
      << "a flash stands in place of the screen";
}

TEST_P(SdlDisplay, AMessageBoxWithoutADesktopStillWritesItsLine) {
  testing::internal::CaptureStderr();
  const int chosen = MessageBoxW(nullptr, L"Could not load camera driver", L"ERROR", MB_OK);
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(chosen, IDOK);
  EXPECT_NE(written.find("ERROR: Could not load camera driver\n"), std::string::npos) << written;
}

INSTANTIATE_TEST_SUITE_P(Presenters, SdlDisplay, testing::Values("surface", "texture"));

// The starting size: zoom times the screen, or without a zoom the screen's
// own size, always within the desktop (the dummy driver's is 1024x768): a
// zoom too large is reduced to the largest whole scale that fits, a screen
// larger than the desktop starts at the largest size of its shape that fits.
TEST(SdlDisplayOpen, TheWindowStartsAtTheZoomOrWhatFitsTheDesktop) {
  struct Case {
    int screenWidth, screenHeight, zoom, width, height;
  } cases[] = {{320, 240, 0, 320, 240},    {320, 240, 1, 320, 240},   {320, 240, 3, 960, 720},
               {320, 240, 4, 960, 720},    {320, 240, 8, 960, 720},   {2048, 1000, 2, 1024, 500},
               {2048, 1000, 0, 1024, 500}, {1280, 1049, 0, 937, 768}, {1000, 768, 0, 1000, 768},
               {4096, 4096, 0, 768, 768}};
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  for (const Case& each : cases) {
    platform::ResetPlatform();
    platform::CreateScreen(each.screenWidth, each.screenHeight);
    std::string error;
    ASSERT_NE(platform::OpenSdlDisplay(&error, each.zoom), nullptr) << error;
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(TheSdlWindow(), &width, &height);
    EXPECT_EQ(width, each.width) << each.screenWidth << "x" << each.screenHeight << " zoom "
                                 << each.zoom;
    EXPECT_EQ(height, each.height)
        << each.screenWidth << "x" << each.screenHeight << " zoom " << each.zoom;
    EXPECT_TRUE(SDL_GetWindowFlags(TheSdlWindow()) & SDL_WINDOW_RESIZABLE);
    {
      // Wholly on the desktop.
      SDL_Rect desktop{};
      ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &desktop), 0);
      int x = -1;
      int y = -1;
      SDL_GetWindowPosition(TheSdlWindow(), &x, &y);
      EXPECT_GE(x, desktop.x);
      EXPECT_GE(y, desktop.y);
      EXPECT_LE(x + width, desktop.x + desktop.w);
      EXPECT_LE(y + height, desktop.y + desktop.h);
    }
    platform::CloseSdlDisplay();
  }
  platform::ResetPlatform();
}

// How the window shows the screen: chosen by what SDL offers unless
// CSI_SDL_PRESENT forces a way, and handed over to the texture when the
// window surface fails during the run.
class SdlPresentChoice : public testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    unsetenv("CSI_SDL_PRESENT");
    unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
    platform::CreateScreen(SCREEN_WIDTH, SCREEN_HEIGHT);
  }
  void TearDown() override {
    platform::SetDisplay(nullptr);
    platform::CloseSdlDisplay();
    platform::ResetPlatform();
    unsetenv("CSI_SDL_PRESENT");
    unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
  }
  // Opens the display and its main window; false when the display refused.
  bool Open(std::string& error) {
    display_ = platform::OpenSdlDisplay(&error);
    if (!display_) {
      return false;
    }
    platform::SetDisplay(display_);
    EXPECT_NE(RegisterTestClass(), 0);
    window_ = CreateMainWindow();
    return true;
  }
  template <typename Condition>
  bool PumpUntil(Condition condition) {
    return PumpDisplayUntil(display_, condition);
  }

  const platform::DisplayBackend* display_ = nullptr;
  HWND window_ = nullptr;
};

TEST_F(SdlPresentChoice, TheWayIsWhatSdlOffersUnlessOneIsForced) {
  struct Case {
    const char* present;  // CSI_SDL_PRESENT; null: unset
    const char* way;      // null: the display refuses to open
  } cases[] = {{nullptr, "surface"},
               {"surface", "surface"},
               {"texture", "texture"},
               {"bogus", nullptr},
               {"Texture", nullptr}};
  for (const Case& each : cases) {
    const std::string name = each.present ? each.present : "(unset)";
    if (each.present) {
      setenv("CSI_SDL_PRESENT", each.present, 1);
    } else {
      unsetenv("CSI_SDL_PRESENT");
    }
    std::string error;
    const bool opened = Open(error);
    if (!each.way) {
      EXPECT_FALSE(opened) << name;
      EXPECT_NE(error.find(std::string("CSI_SDL_PRESENT=") + each.present +
                           ": expected surface or texture"),
                std::string::npos)
          << error;
      continue;
    }
    ASSERT_TRUE(opened) << name << ": " << error;
    EXPECT_EQ(platform::SdlPresentWay(), each.way) << name;
    // Nothing but the display's drawing touches the window surface: SDL made
    // no renderer of its own for it.
    if (std::string(each.way) == "surface") {
      EXPECT_EQ(SDL_GetRenderer(TheSdlWindow()), nullptr) << name;
    }
    TearDown();
    SetUp();
  }
}

// The display asks SDL for the video driver's own window surface (on X11 an
// XShm image) rather than one SDL keeps in a texture, unless the user's
// SDL_FRAMEBUFFER_ACCELERATION says otherwise.
TEST_F(SdlPresentChoice, TheWindowSurfaceIsTheDriversUnlessTheUserSaysOtherwise) {
  for (const char* user : {static_cast<const char*>(nullptr), "1", "0"}) {
    if (user) {
      setenv("SDL_FRAMEBUFFER_ACCELERATION", user, 1);
    }
    std::string error;
    ASSERT_TRUE(Open(error)) << error;
    const char* hint = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    ASSERT_NE(hint, nullptr);
    EXPECT_STREQ(hint, user ? user : "0");
    TearDown();
    SetUp();
  }
}

// A window surface that fails mid-run: one line says so, the texture takes
// over, and what was on the screen, the change that met the failure and the
// changes after it all show.
TEST_F(SdlPresentChoice, AFailingSurfaceHandsOverToTheTextureOnce) {
  std::string error;
  ASSERT_TRUE(Open(error)) << error;
  ASSERT_EQ(platform::SdlPresentWay(), "surface");
  const Rgb red{255, 0, 0};
  const Rgb green{0, 255, 0};
  const Rgb blue{0, 0, 255};
  BlitSquare(window_, 10, 30, 31 << 10);
  ASSERT_TRUE(PumpUntil([&] { return WindowPixel(11, 31) == red; }));

  testing::internal::CaptureStderr();
  platform::FailNextSdlSurfaceDraw();
  BlitSquare(window_, 100, 60, 31 << 5);
  const bool handedOver = PumpUntil(
      [&] { return platform::SdlPresentWay() == "texture" && WindowPixel(101, 61) == green; });
  BlitSquare(window_, 200, 120, 31);
  const bool later = PumpUntil([&] { return WindowPixel(201, 121) == blue; });
  const std::string written = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(handedOver) << platform::SdlPresentWay() << "; " << written;
  EXPECT_TRUE(later);
  EXPECT_EQ(WindowPixel(11, 31), red);
  EXPECT_EQ(WindowPixel(50, 50), (Rgb{0, 0, 0}));
  const std::string line =
      "csi_app: the SDL surface present failed (the window surface was lost (a test's fault)); "
      "trying another way\n";
  EXPECT_EQ(written, line);
}

TEST(SdlDisplayOpen, RefusesWithoutADesktopUnlessADriverIsNamed) {
  platform::ResetPlatform();
  const std::string saved[] = {getenv("SDL_VIDEODRIVER") ? getenv("SDL_VIDEODRIVER") : "",
                               getenv("DISPLAY") ? getenv("DISPLAY") : "",
                               getenv("WAYLAND_DISPLAY") ? getenv("WAYLAND_DISPLAY") : ""};
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  std::string error;
  EXPECT_EQ(platform::OpenSdlDisplay(&error), nullptr);
  EXPECT_NE(error.find("neither DISPLAY nor WAYLAND_DISPLAY is set"), std::string::npos) << error;
  // A DISPLAY whose server is not there is the end-to-end test's: SDL's x11
  // attempt leaves a leak inside libdbus that the sanitizer run would report.
  const char* names[] = {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"};
  for (int i = 0; i < 3; ++i) {
    if (saved[i].empty()) {
      unsetenv(names[i]);
    } else {
      setenv(names[i], saved[i].c_str(), 1);
    }
  }
}

}  // namespace
