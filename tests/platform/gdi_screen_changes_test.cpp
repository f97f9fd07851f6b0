// The screen's record of what changed since the display last read it: a
// blit adds what landed on the screen (clipped), a paint what it filled, a
// new screen all of it, and each read starts the record afresh.
#include <atomic>
#include <cstdint>

#include "window_test_helpers.h"

namespace {

using windowtest::CreateButton;
using windowtest::CreateMainWindow;

RECT TakeChanges() {
  RECT taken{-1, -1, -1, -1};
  platform::ReadScreenChanges(
      [&](const std::uint16_t*, int, int, const RECT& changed) { taken = changed; });
  return taken;
}

bool Empty(const RECT& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

void ExpectRect(const RECT& got, const RECT& wanted, const char* what) {
  EXPECT_EQ(got.left, wanted.left) << what;
  EXPECT_EQ(got.top, wanted.top) << what;
  EXPECT_EQ(got.right, wanted.right) << what;
  EXPECT_EQ(got.bottom, wanted.bottom) << what;
}

// Blits a width x height picture at x, y of the main window.
void BlitAt(HWND window, int x, int y, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader =
      BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, -height, 1, 16, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  HDC dc = GetDC(window);
  EXPECT_TRUE(BitBlt(dc, x, y, width, height, memory, 0, 0, SRCCOPY));
  ReleaseDC(window, dc);
  SelectObject(memory, previous);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

class ScreenChangesTest : public windowtest::WindowTest {};

TEST_F(ScreenChangesTest, ANewScreenIsAllChangedAndAReadStartsAfresh) {
  platform::CreateScreen(200, 100);
  ExpectRect(TakeChanges(), RECT{0, 0, 200, 100}, "new screen");
  EXPECT_TRUE(Empty(TakeChanges()));
}

struct BlitCase {
  const char* name;
  int x, y, width, height;
  RECT landed;  // on a 320x240 screen; empty when nothing lands
};

TEST_F(ScreenChangesTest, ABlitAddsWhatLandedOnTheScreen) {
  const BlitCase cases[] = {
      {"inside", 10, 30, 40, 20, RECT{10, 30, 50, 50}},
      {"past the right and bottom edges", 300, 230, 64, 32, RECT{300, 230, 320, 240}},
      {"past the left and top edges", -8, -4, 16, 8, RECT{0, 0, 8, 4}},
      {"the whole screen", 0, 0, 320, 240, RECT{0, 0, 320, 240}},
      {"off the screen", 400, 10, 8, 8, RECT{}},
  };
  platform::CreateScreen(320, 240);
  HWND window = CreateMainWindow();
  ASSERT_NE(window, nullptr);
  windowtest::DispatchPending();
  TakeChanges();  // the screen and the first paint
  for (const BlitCase& blit : cases) {
    BlitAt(window, blit.x, blit.y, blit.width, blit.height);
    const RECT changed = TakeChanges();
    if (Empty(blit.landed)) {
      EXPECT_TRUE(Empty(changed)) << blit.name;
    } else {
      ExpectRect(changed, blit.landed, blit.name);
    }
  }
  // Two blits before a read: the rectangle holding both.
  BlitAt(window, 5, 6, 10, 10);
  BlitAt(window, 100, 50, 20, 5);
  ExpectRect(TakeChanges(), RECT{5, 6, 120, 55}, "two blits");
}

TEST_F(ScreenChangesTest, PressingAButtonChangesOnlyTheButton) {
  platform::CreateScreen(320, 240);
  HWND window = CreateMainWindow();
  HWND button = CreateButton(window, L"go", 60, 2, 40, 20, 7);
  ASSERT_NE(button, nullptr);
  windowtest::DispatchPending();
  TakeChanges();
  ASSERT_TRUE(platform::PostMouseButton(70, 10, true));
  windowtest::DispatchPending();
  ExpectRect(TakeChanges(), RECT{60, 2, 100, 22}, "pressed");
}

// What the change hook saw: how often it was called, and the screen's
// version then (the change is already counted when the display hears of it).
std::atomic<int> hookCalls{0};
std::atomic<std::uint64_t> versionAtHook{0};

void CountChange() {
  hookCalls.fetch_add(1);
  versionAtHook.store(platform::ScreenVersion());
}

// The display's wake on every change that landed, and on nothing else.
TEST_F(ScreenChangesTest, EveryChangeThatLandsCallsTheHookOnceAfterItIsCounted) {
  platform::CreateScreen(320, 240);
  HWND window = CreateMainWindow();
  ASSERT_NE(window, nullptr);
  windowtest::DispatchPending();
  hookCalls.store(0);
  platform::SetScreenChangeHook(CountChange);
  struct Unhook {
    ~Unhook() { platform::SetScreenChangeHook(nullptr); }
  } unhook;
  BlitAt(window, 10, 30, 40, 20);
  EXPECT_EQ(hookCalls.load(), 1) << "a blit that landed";
  EXPECT_EQ(versionAtHook.load(), platform::ScreenVersion());
  BlitAt(window, 400, 10, 8, 8);
  EXPECT_EQ(hookCalls.load(), 1) << "a blit off the screen";
  HWND button = CreateButton(window, L"go", 60, 2, 40, 20, 7);
  ASSERT_NE(button, nullptr);
  windowtest::DispatchPending();
  EXPECT_GE(hookCalls.load(), 2) << "a button painted";
  const int beforeNewScreen = hookCalls.load();
  platform::CreateScreen(200, 100);
  EXPECT_EQ(hookCalls.load(), beforeNewScreen + 1) << "a new screen";
  platform::SetScreenChangeHook(nullptr);
  BlitAt(window, 10, 30, 40, 20);
  EXPECT_EQ(hookCalls.load(), beforeNewScreen + 1) << "after the hook was removed";
}

}  // namespace
