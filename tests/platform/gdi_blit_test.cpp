// BitBlt into windows: what lands where, clipped to the picture, the window
// (and its parent) and the screen, checked pixel by pixel against the rule;
// refusals, destroyed windows, hidden windows and presented frames.
#include <climits>

#include "window_test_helpers.h"

namespace {

using windowtest::CreateMainWindow;
using windowtest::TEST_CLASS;

// A picture whose every pixel says where it came from, never black.
std::uint16_t PicturePixel(int x, int y) {
  // The remainder runs from 0 to 32765, so the value runs from 1 to 32766: 0 stays free to mean a
  // black screen, and the top bit of the 16 stays clear. Pixel (0, 0) gives 1 and pixel (3, 2)
  // gives 1 + 2 * 131 + 3 = 266. Values repeat along a diagonal: (131, 0) and (0, 1) both give
  // 132.
  return static_cast<std::uint16_t>(1 + (y * 131 + x) % 0x7FFE);
}

// A DIB section in a memory DC, released in reverse order.
class Picture {
 public:
  // Both storage orders end up showing the same image: PicturePixel(x, y) is always the pixel x
  // from the left and y from the top, so the tests can compute expected values without asking how
  // the bitmap is stored.
  Picture(int width, int height, bool topDown) : width_(width), height_(height) {
    BITMAPINFO info{};
    // A negative biHeight asks for rows stored top first, a positive one for rows stored bottom
    // first.
    info.bmiHeader = BITMAPINFOHEADER{
        sizeof(BITMAPINFOHEADER), width, topDown ? -height : height, 1, 16, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    // The bitmap owns the memory that bits points to, so it is written here but not freed
    // separately; DeleteObject in the destructor ends its life.
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // DIB rows are padded to a multiple of four bytes. A width of 7 needs 14 bytes, and (14 + 3) &
    // ~3 makes the stride 16; stepping by 14 would skew each following row.
    const std::size_t stride = (static_cast<std::size_t>(width) * 2 + 3) & ~std::size_t{3};
    for (int y = 0; y < height; ++y) {
      // In a bottom-up bitmap the top row comes last in memory: with height 3, y = 0 is stored as
      // row 2.
      const int stored = topDown ? y : height - 1 - y;
      auto* row =
          reinterpret_cast<std::uint16_t*>(static_cast<std::uint8_t*>(bits) + stored * stride);
      for (int x = 0; x < width; ++x) {
        row[x] = PicturePixel(x, y);
      }
    }
    memory_ = CreateCompatibleDC(nullptr);
    // A bitmap must be selected into the memory DC before it can be a blit source. The bitmap that
    // was there before is kept so that the destructor can put it back.
    previous_ = SelectObject(memory_, bitmap_);
  }
  // The order matters: GDI does not delete a bitmap that is still selected into a DC, so the old
  // one goes back first. The live object counts checked by the tests depend on this cleanup.
  ~Picture() {
    SelectObject(memory_, previous_);
    DeleteDC(memory_);
    DeleteObject(bitmap_);
  }
  HDC Dc() const { return memory_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  int width_;
  int height_;
  HBITMAP bitmap_ = nullptr;
  HDC memory_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

// One blit and its surroundings. The window rectangle is in screen coordinates even for a child, x
// and y are in the target DC's coordinates, and sourceX and sourceY count from the picture's top
// left corner whichever way it is stored.
struct BlitCase {
  const char* name;
  RECT window;  // screen rectangle of the target window
  bool child;   // a child of a parent at PARENT (screen coordinates)
  int x, y, width, height, sourceX, sourceY;
  int pictureWidth, pictureHeight;
  bool topDown;
};

// 200 wide and 160 high, away from the screen's corner, so that a child can stick out on the left
// and top as well as on the right and bottom.
constexpr RECT PARENT{40, 30, 240, 190};

class GdiBlitTest : public windowtest::WindowTest {
 protected:
  // The base set-up has to run before a window is created. A failed assertion here keeps the test
  // body from running with a null main_.
  void SetUp() override {
    WindowTest::SetUp();
    main_ = CreateMainWindow();
    ASSERT_NE(main_, nullptr);
  }
  HWND main_ = nullptr;
};

// Each case starts from a black screen, makes one blit and then compares the whole screen with a
// separately computed expectation, so a pixel drawn outside the allowed area fails just as a
// missing one does.
TEST_F(GdiBlitTest, PicturesLandWhereTheRuleSaysAndNowhereElse) {
  // One row a case, wider than the house width, so that the columns line up.
  // clang-format off
  const BlitCase cases[] = {
      {"whole picture below the strip", {0, 0, 320, 240}, false, 0, 25, 88, 72, 0, 0, 88, 72, true},
      {"bottom-up picture", {0, 0, 320, 240}, false, 0, 25, 88, 72, 0, 0, 88, 72, false},
      {"picture larger than the screen", {0, 0, 320, 240}, false, 0, 25, 1280, 1024, 0, 0, 1280, 1024, true},
      {"past the right and bottom edges", {0, 0, 320, 240}, false, 300, 230, 50, 50, 0, 0, 50, 50, true},
      {"left of and above the window", {0, 0, 320, 240}, false, -10, -5, 30, 20, 0, 0, 30, 20, true},
      {"from inside the picture", {0, 0, 320, 240}, false, 7, 9, 20, 10, 3, 2, 40, 30, true},
      {"more than the picture holds", {0, 0, 320, 240}, false, 0, 0, 500, 500, 5, 5, 20, 20, false},
      {"source origin left of the picture", {0, 0, 320, 240}, false, 50, 50, 20, 20, -6, -4, 20, 20, true},
      {"odd width", {0, 0, 320, 240}, false, 1, 1, 7, 3, 0, 0, 7, 3, false},
      {"into a small top-level window", {50, 40, 150, 120}, false, 0, 25, 176, 144, 0, 0, 176, 144, true},
      {"small window at the DC's own offsets", {50, 40, 150, 120}, false, 50, 40, 60, 60, 0, 0, 60, 60, true},
      {"child reaching past its parent", {140, 130, 340, 330}, true, 0, 0, 200, 200, 0, 0, 200, 200, true},
      {"child left of its parent", {20, 20, 60, 60}, true, 0, 0, 40, 40, 0, 0, 40, 40, false},
      {"far beyond the screen", {0, 0, 320, 240}, false, INT_MAX - 5, INT_MAX - 5, 100, 100, 0, 0, 10, 10, true},
      {"far before the screen", {0, 0, 320, 240}, false, INT_MIN + 5, 0, INT_MAX, 10, 0, 0, 10, 10, true},
      {"nothing to copy", {0, 0, 320, 240}, false, 10, 10, 0, 0, 0, 0, 10, 10, true},
      {"as wide as the screen, past its bottom", {0, 0, 320, 240}, false, 0, 25, 320, 240, 0, 0, 320, 240, true},
      {"as wide as the screen, from a lower row", {0, 0, 320, 240}, false, 0, 0, 320, 100, 0, 7, 320, 240, true},
      {"as wide as the screen, bottom-up", {0, 0, 320, 240}, false, 0, 25, 320, 240, 0, 0, 320, 240, false},
  };
  // clang-format on
  for (const BlitCase& blit : cases) {
    SCOPED_TRACE(blit.name);
    platform::CreateScreen(SCREEN_WIDTH, SCREEN_HEIGHT);  // black
    HWND parent = nullptr;
    // The screen's own edges need no clipping here, because the check below only visits points on
    // the screen.
    RECT clip = blit.window;
    HWND target = main_;
    if (blit.child) {
      parent = CreateWindowExW(0, TEST_CLASS, L"parent", WS_VISIBLE, PARENT.left, PARENT.top,
                               PARENT.right - PARENT.left, PARENT.bottom - PARENT.top, nullptr,
                               nullptr, nullptr, nullptr);
      // A child's position is given relative to its parent, so the parent's origin is taken off:
      // screen point (140, 130) becomes (100, 100).
      target = CreateWindowExW(
          0, TEST_CLASS, L"child", WS_CHILD | WS_VISIBLE, blit.window.left - PARENT.left,
          blit.window.top - PARENT.top, blit.window.right - blit.window.left,
          blit.window.bottom - blit.window.top, parent, nullptr, nullptr, nullptr);
      // A child shows only where it overlaps its parent. The one at {20, 20, 60, 60} keeps {40,
      // 30, 60, 60}, so its first visible pixel is picture pixel (20, 10), not (0, 0).
      clip = RECT{std::max(clip.left, PARENT.left), std::max(clip.top, PARENT.top),
                  std::min(clip.right, PARENT.right), std::min(clip.bottom, PARENT.bottom)};
    } else if (blit.window.right != SCREEN_WIDTH || blit.window.left != 0) {
      // Cases that span the screen's width use main_; the others get a top-level window of their
      // own, which is destroyed at the end of the case.
      target =
          CreateWindowExW(0, TEST_CLASS, L"small", WS_VISIBLE, blit.window.left, blit.window.top,
                          blit.window.right - blit.window.left,
                          blit.window.bottom - blit.window.top, nullptr, nullptr, nullptr, nullptr);
    }
    ASSERT_NE(target, nullptr);
    platform::CreateScreen(SCREEN_WIDTH, SCREEN_HEIGHT);  // black again after the windows painted
    // Local to the loop body, so its bitmap and memory DC are gone before the next case and before
    // the object counts after the loop.
    Picture picture(blit.pictureWidth, blit.pictureHeight, blit.topDown);
    HDC dc = GetDC(target);
    ASSERT_NE(dc, nullptr);
    ASSERT_TRUE(BitBlt(dc, blit.x, blit.y, blit.width, blit.height, picture.Dc(), blit.sourceX,
                       blit.sourceY, SRCCOPY));
    EXPECT_EQ(ReleaseDC(target, dc), 1);

    // The rule: DC point (dx, dy) is screen point (window.left + dx,
    // window.top + dy); it shows picture pixel (dx - x + sourceX, dy - y +
    // sourceY) when that lies in the blitted area and in the picture, and the
    // screen point lies in the window's visible part.
    const auto screen = platform::CaptureScreen();
    int wrong = 0;
    for (int screenY = 0; screenY < screen.height; ++screenY) {
      for (int screenX = 0; screenX < screen.width; ++screenX) {
        const long long dx = screenX - blit.window.left;
        const long long dy = screenY - blit.window.top;
        // This needs 64 bits: with x = INT_MIN + 5, screen column 319 gives 319 + 2147483643 =
        // 2147483962, which is more than an int can hold.
        const long long across = dx - blit.x;
        const long long down = dy - blit.y;
        const long long pictureX = across + blit.sourceX;
        const long long pictureY = down + blit.sourceY;
        const bool shown = screenX >= clip.left && screenX < clip.right && screenY >= clip.top &&
                           screenY < clip.bottom && across >= 0 && across < blit.width &&
                           down >= 0 && down < blit.height && pictureX >= 0 &&
                           pictureX < picture.Width() && pictureY >= 0 &&
                           pictureY < picture.Height();
        // The narrowing casts are evaluated only when shown is true, and then both coordinates are
        // already known to lie within the picture.
        const std::uint16_t expected =
            shown ? PicturePixel(static_cast<int>(pictureX), static_cast<int>(pictureY)) : 0;
        // The counter goes up for each wrong pixel, but only the first five are described, so a
        // misplaced picture does not flood the log.
        if (screen.At(screenX, screenY) != expected && wrong++ < 5) {
          ADD_FAILURE() << "screen " << screenX << "," << screenY << " is "
                        << screen.At(screenX, screenY) << ", expected " << expected;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    if (target != main_) {
      // Destroying the parent destroys its child too. main_ is kept because later cases draw into
      // it again.
      DestroyWindow(parent ? parent : target);
    }
  }
  // By now each case has released its window DC and destroyed its picture, so anything left over
  // is a leak.
  EXPECT_EQ(platform::GetLiveObjectCounts().deviceContexts, 0u);
  EXPECT_EQ(platform::GetLiveObjectCounts().bitmaps, 0u);
}

// The DC is taken while the window is alive and outlives it; the blit through it must fail without
// changing pixels, screen version or frame count.
TEST_F(GdiBlitTest, ABlitIntoADestroyedWindowFailsAndDrawsNothing) {
  Picture picture(16, 16, true);
  HDC dc = GetDC(main_);
  ASSERT_TRUE(DestroyWindow(main_));
  // Taken after the window is destroyed, so that whatever the destruction itself does to the
  // screen is not blamed on the blit.
  const auto before = platform::CaptureScreen();
  const std::uint64_t version = platform::ScreenVersion();
  const std::uint64_t frames = platform::PresentedFrameCount();
  // Cleared first, so that the error read below can only come from the blit.
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(BitBlt(dc, 0, 25, 16, 16, picture.Dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(platform::ScreenVersion(), version);
  EXPECT_EQ(platform::PresentedFrameCount(), frames);
  EXPECT_EQ(platform::CaptureScreen().pixels, before.pixels);
  // The DC of a destroyed window can still be given back.
  EXPECT_EQ(ReleaseDC(main_, dc), 1);
  EXPECT_EQ(platform::GetLiveObjectCounts().deviceContexts, 1u);  // the picture's memory DC
}

TEST_F(GdiBlitTest, AHiddenWindowShowsNothingOfWhatIsDrawnIntoIt) {
  Picture picture(16, 16, true);
  ShowWindow(main_, SW_HIDE);
  HDC dc = GetDC(main_);
  const std::uint64_t frames = platform::PresentedFrameCount();
  // Drawing into a hidden window counts as success, yet it neither changes the pixel nor presents
  // a frame.
  EXPECT_TRUE(BitBlt(dc, 0, 0, 16, 16, picture.Dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(platform::CaptureScreen().At(0, 0), 0);
  EXPECT_EQ(platform::PresentedFrameCount(), frames);
  ShowWindow(main_, SW_SHOW);
  // The DC obtained while the window was hidden works once it is shown. The expected pixel is 1,
  // which cannot be mistaken for black.
  EXPECT_TRUE(BitBlt(dc, 0, 0, 16, 16, picture.Dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(platform::CaptureScreen().At(0, 0), PicturePixel(0, 0));
  ReleaseDC(main_, dc);
}

TEST_F(GdiBlitTest, BlitsIntoTheTopLevelWindowCountAsPresentedFrames) {
  HWND child = CreateWindowExW(0, TEST_CLASS, L"child", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, main_,
                               nullptr, nullptr, nullptr);
  Picture picture(8, 8, true);
  HDC mainDc = GetDC(main_);
  HDC childDc = GetDC(child);
  const std::uint64_t start = platform::PresentedFrameCount();
  std::uint64_t version = platform::ScreenVersion();
  for (int frame = 1; frame <= 3; ++frame) {
    ASSERT_TRUE(BitBlt(mainDc, 0, 25, 8, 8, picture.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(platform::PresentedFrameCount(), start + frame);
    EXPECT_GT(platform::ScreenVersion(), version);
    version = platform::ScreenVersion();
  }
  ASSERT_TRUE(BitBlt(childDc, 0, 0, 8, 8, picture.Dc(), 0, 0, SRCCOPY));
  // The child's blit changes the screen, as the version shows, but leaves the frame count alone.
  EXPECT_EQ(platform::PresentedFrameCount(), start + 3);
  EXPECT_GT(platform::ScreenVersion(), version);
  // The first argument is a total to reach, not a number of further frames: three have been
  // presented, so this succeeds without waiting, while a fourth never comes and the next call runs
  // out of time.
  EXPECT_TRUE(platform::WaitForPresentedFrames(start + 3, 0));
  EXPECT_FALSE(platform::WaitForPresentedFrames(start + 4, 20));
  ReleaseDC(main_, mainDc);
  ReleaseDC(child, childDc);
}

TEST_F(GdiBlitTest, PresentedFramesNoteTheGapsBetweenThem) {
  HWND child = CreateWindowExW(0, TEST_CLASS, L"child", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, main_,
                               nullptr, nullptr, nullptr);
  Picture picture(8, 8, true);
  HDC mainDc = GetDC(main_);
  HDC childDc = GetDC(child);
  EXPECT_EQ(platform::GetPresentedFrameRun().intervals, 0u);
  for (int frame = 0; frame < 5; ++frame) {
    ASSERT_TRUE(BitBlt(mainDc, 0, 25, 8, 8, picture.Dc(), 0, 0, SRCCOPY));
  }
  // Only pictures in the top-level window are frames: the child's is not.
  ASSERT_TRUE(BitBlt(childDc, 0, 0, 8, 8, picture.Dc(), 0, 0, SRCCOPY));
  const platform::PresentedFrameRun run = platform::GetPresentedFrameRun();
  EXPECT_EQ(run.intervals, 4u);  // between five pictures
  EXPECT_GE(run.seconds, 0.0);
  // A loose limit of two seconds a gap on average, so that a slow machine still passes.
  EXPECT_LT(run.seconds, 2.0 * 4);
  ReleaseDC(main_, mainDc);
  ReleaseDC(child, childDc);
  platform::ResetPlatform();
  EXPECT_EQ(platform::GetPresentedFrameRun().intervals, 0u);
  EXPECT_EQ(platform::GetPresentedFrameRun().seconds, 0.0);
}

// Each row spoils one condition of an otherwise acceptable blit and names the error expected: a
// null DC gives an invalid handle, the others an invalid parameter.
TEST_F(GdiBlitTest, OnlyCopiesFromAMemoryDcIntoAWindowAreTaken) {
  Picture picture(8, 8, true);
  HDC dc = GetDC(main_);
  // Nothing is selected into this DC. It serves as a refused destination in the table and as an
  // accepted source at the end.
  HDC otherMemory = CreateCompatibleDC(dc);
  const struct {
    const char* name;
    HDC destination;
    HDC source;
    int width;
    DWORD operation;
    DWORD error;
  } cases[] = {
      {"another raster operation", dc, picture.Dc(), 8, 0x00EE0086u, ERROR_INVALID_PARAMETER},
      {"negative width", dc, picture.Dc(), -8, SRCCOPY, ERROR_INVALID_PARAMETER},
      {"window as source", dc, dc, 8, SRCCOPY, ERROR_INVALID_PARAMETER},
      {"memory as destination", otherMemory, picture.Dc(), 8, SRCCOPY, ERROR_INVALID_PARAMETER},
      {"no destination", nullptr, picture.Dc(), 8, SRCCOPY, ERROR_INVALID_HANDLE},
      {"no source", dc, nullptr, 8, SRCCOPY, ERROR_INVALID_HANDLE},
  };
  const std::uint64_t version = platform::ScreenVersion();
  for (const auto& refused : cases) {
    SCOPED_TRACE(refused.name);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(BitBlt(refused.destination, 0, 0, refused.width, 8, refused.source, 0, 0,
                        refused.operation));
    EXPECT_EQ(GetLastError(), refused.error);
  }
  // Compared before the accepted blit below, so it covers the refused ones alone: none of them may
  // touch the screen.
  EXPECT_EQ(platform::ScreenVersion(), version);
  // A fresh memory DC holds the 1x1 stock bitmap: a blit from it is one black pixel.
  EXPECT_TRUE(BitBlt(dc, 0, 0, 8, 8, otherMemory, 0, 0, SRCCOPY));
  DeleteDC(otherMemory);
  ReleaseDC(main_, dc);
}

}  // namespace
