// GDI objects: the DC and bitmap lifecycle of one presented frame back to
// zero live objects, selection rules, stock objects, stale and foreign
// handles, and the injected faults of GetDC and CreateCompatibleDC.
#include "window_test_helpers.h"

namespace {

using windowtest::CreateMainWindow;

// A negative height stores the rows top-down, so the tests here pass -4 or -72. The zeros after
// BI_RGB leave the image size, resolution and colour counts unset.
BITMAPINFO Header(LONG width, LONG height) {
  BITMAPINFO info{};
  info.bmiHeader =
      BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, height, 1, 16, BI_RGB, 0, 0, 0, 0, 0};
  return info;
}

// For tests that need only a handle: the pixel pointer is dropped and the result is not checked.
// The caller owns the bitmap and must delete it, or the bitmap count stays up.
HBITMAP MakeBitmap(int width = 4, int height = -4) {
  const BITMAPINFO info = Header(width, height);
  void* bits = nullptr;
  return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

class GdiObjectsTest : public windowtest::WindowTest {
 protected:
  // The base set-up runs before the window is made. A fatal failure here makes GoogleTest skip the
  // test body, so the tests can use main_ unchecked.
  void SetUp() override {
    WindowTest::SetUp();
    main_ = CreateMainWindow();
    ASSERT_NE(main_, nullptr);
  }
  // DCs come first and bitmaps second, so {2, 1} is two DCs and one bitmap. Windows are left out,
  // so main_ does not disturb the expected pairs.
  static std::pair<std::size_t, std::size_t> Live() {
    const auto counts = platform::GetLiveObjectCounts();
    return {counts.deviceContexts, counts.bitmaps};
  }
  HWND main_ = nullptr;
};

TEST_F(GdiObjectsTest, AFrameAsTheToolPresentsItLeavesNothingBehind) {
  using Live = std::pair<std::size_t, std::size_t>;
  EXPECT_EQ(Live(), (Live{0, 0}));
  for (int frame = 0; frame < 3; ++frame) {
    HDC dc = GetDC(main_);
    // The alias above hides the fixture's method of the same name, so the counts are read through
    // the class name.
    EXPECT_EQ(GdiObjectsTest::Live(), (Live{1, 0}));
    const BITMAPINFO info = Header(88, -72);
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    EXPECT_EQ(GdiObjectsTest::Live(), (Live{1, 1}));
    HDC memory = CreateCompatibleDC(dc);
    EXPECT_EQ(GdiObjectsTest::Live(), (Live{2, 1}));
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(main_, &rect));
    HGDIOBJ previous = SelectObject(memory, bitmap);
    ASSERT_NE(previous, nullptr);
    EXPECT_TRUE(BitBlt(dc, rect.left, rect.top + 25, 88, 72, memory, 0, 0, SRCCOPY));
    // Putting the old bitmap back must come before DeleteObject, which refuses a bitmap that is
    // still selected. The return value confirms that the frame's bitmap was the one in the DC.
    EXPECT_EQ(SelectObject(memory, previous), bitmap);
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_EQ(ReleaseDC(main_, dc), 1);
    EXPECT_EQ(GdiObjectsTest::Live(), (Live{0, 0}));
  }
}

TEST_F(GdiObjectsTest, ABitmapSitsInOneMemoryDcAtATime) {
  HBITMAP bitmap = MakeBitmap();
  HDC first = CreateCompatibleDC(nullptr);
  HDC second = CreateCompatibleDC(first);
  // A new memory DC already holds the stock bitmap. The first selection hands it back, and it is
  // kept to free the test's bitmap later.
  HGDIOBJ stock = SelectObject(first, bitmap);
  ASSERT_NE(stock, nullptr);
  EXPECT_EQ(SelectObject(first, bitmap), bitmap);  // again into the same DC
  // Clearing the last error first ties ERROR_BUSY to the refused selection.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(SelectObject(second, bitmap), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  // Selected, it cannot be deleted; put back, it can.
  EXPECT_FALSE(DeleteObject(bitmap));
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  EXPECT_EQ(SelectObject(first, stock), bitmap);
  EXPECT_NE(SelectObject(second, bitmap), nullptr);
  // Deleting the DC lets go of its bitmap.
  EXPECT_TRUE(DeleteDC(second));
  EXPECT_TRUE(DeleteObject(bitmap));
  // The stock bitmap may sit in any number of DCs and is never deleted.
  EXPECT_NE(SelectObject(first, stock), nullptr);
  // Deleting a stock object reports success yet has no effect: the new DC below still starts out
  // with this same bitmap.
  EXPECT_TRUE(DeleteObject(stock));
  HDC third = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(third, stock), stock);
  EXPECT_TRUE(DeleteDC(first));
  EXPECT_TRUE(DeleteDC(third));
  EXPECT_EQ(Live(), (std::pair<std::size_t, std::size_t>{0, 0}));
}

TEST_F(GdiObjectsTest, WindowAndMemoryDcsAreGivenBackTheirOwnWay) {
  HDC dc = GetDC(main_);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = MakeBitmap();
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(SelectObject(dc, bitmap), nullptr);  // no bitmap goes into a window DC
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_EQ(ReleaseDC(main_, memory), 0);
  HWND other = CreateMainWindow();
  EXPECT_EQ(ReleaseDC(other, dc), 0);  // not that window's DC
  // The refused calls changed nothing: both DCs and the bitmap still count, and the matching calls
  // below still succeed.
  EXPECT_EQ(Live(), (std::pair<std::size_t, std::size_t>{2, 1}));
  EXPECT_EQ(ReleaseDC(main_, dc), 1);
  EXPECT_TRUE(DeleteDC(memory));
  EXPECT_TRUE(DeleteObject(bitmap));
}

TEST_F(GdiObjectsTest, StaleAndForeignGdiHandlesAreRefused) {
  HDC window = GetDC(main_);
  HDC memory = CreateCompatibleDC(window);
  HBITMAP bitmap = MakeBitmap();
  // This DC is released while another DC of the same window stays live, so a refusal must come
  // from the handle itself and not from the window.
  HDC releasedDc = GetDC(main_);
  ASSERT_EQ(ReleaseDC(main_, releasedDc), 1);
  HDC deletedDc = CreateCompatibleDC(nullptr);
  ASSERT_TRUE(DeleteDC(deletedDc));
  HBITMAP deletedBitmap = MakeBitmap();
  ASSERT_TRUE(DeleteObject(deletedBitmap));
  // A live handle of the wrong kind: the window exists, but it must not pass for a DC.
  HDC windowAsDc = reinterpret_cast<HDC>(main_);
  HGDIOBJ dcAsObject = memory;
  HGDIOBJ invented = reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(0x51));
  // Two DCs and one bitmap are live here; the released and deleted ones no longer count.
  const auto before = Live();

  // Each lambda turns its call's own failure value, be it 0, FALSE or null, into true, so one loop
  // can check them all.
  const struct {
    const char* call;
    std::function<bool()> refused;
  } calls[] = {
      {"ReleaseDC released", [&] { return ReleaseDC(main_, releasedDc) == 0; }},
      {"DeleteDC deleted", [&] { return !DeleteDC(deletedDc); }},
      {"DeleteDC of a window", [&] { return !DeleteDC(windowAsDc); }},
      {"DeleteObject deleted", [&] { return !DeleteObject(deletedBitmap); }},
      {"DeleteObject of a DC", [&] { return !DeleteObject(dcAsObject); }},
      {"DeleteObject invented", [&] { return !DeleteObject(invented); }},
      {"SelectObject into a deleted DC",
       [&] { return SelectObject(deletedDc, bitmap) == nullptr; }},
      {"SelectObject of a deleted bitmap",
       [&] { return SelectObject(memory, deletedBitmap) == nullptr; }},
      {"SelectObject of a DC", [&] { return SelectObject(memory, dcAsObject) == nullptr; }},
      {"CreateCompatibleDC of a deleted DC",
       [&] { return CreateCompatibleDC(deletedDc) == nullptr; }},
      {"BitBlt to a released DC",
       [&] { return !BitBlt(releasedDc, 0, 0, 1, 1, memory, 0, 0, SRCCOPY); }},
      {"BitBlt from a deleted DC",
       [&] { return !BitBlt(window, 0, 0, 1, 1, deletedDc, 0, 0, SRCCOPY); }},
      {"BitBlt to a window handle",
       [&] { return !BitBlt(windowAsDc, 0, 0, 1, 1, memory, 0, 0, SRCCOPY); }},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.call);
    // Reset for each case, or the error left by the previous case would satisfy the check below.
    SetLastError(ERROR_SUCCESS);
    EXPECT_TRUE(call.refused());
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(Live(), before);
  ReleaseDC(main_, window);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

TEST_F(GdiObjectsTest, StockBrushesAreUncountedAndSurviveDeletion) {
  HGDIOBJ black = GetStockObject(BLACK_BRUSH);
  ASSERT_NE(black, nullptr);
  EXPECT_EQ(GetStockObject(BLACK_BRUSH), black);
  EXPECT_TRUE(DeleteObject(black));
  EXPECT_EQ(GetStockObject(BLACK_BRUSH), black);
  platform::ResetPlatform();
  EXPECT_EQ(GetStockObject(BLACK_BRUSH), black);  // stock objects outlive a reset
  EXPECT_EQ(platform::GetLiveObjectCounts(), platform::LiveObjectCounts{});
  // Values on both sides of the valid range: one below zero and two above it.
  for (int invalid : {-1, 6, 100}) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetStockObject(invalid), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // A brush is no bitmap.
  HDC memory = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(memory, black), nullptr);
  DeleteDC(memory);
}

struct GdiFault {
  platform::Fault fault;
  const char* name;
};

TEST_F(GdiObjectsTest, InjectedFaultsFailTheCallAndLeaveNothing) {
  const GdiFault faults[] = {{platform::Fault::GetDC, "GetDC"},
                             {platform::Fault::CreateCompatibleDC, "CreateCompatibleDC"}};
  for (const GdiFault& fault : faults) {
    SCOPED_TRACE(fault.name);
    // With these arguments one call goes through, the next fails and the one after works again, as
    // the three calls below check.
    platform::FailCalls(fault.fault, 1, 1);
    auto call = [&]() -> HDC {
      return fault.fault == platform::Fault::GetDC ? GetDC(main_) : CreateCompatibleDC(nullptr);
    };
    HDC first = call();
    EXPECT_NE(first, nullptr);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(call(), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    // Only the first DC counts, so the failed call left no half-made one behind.
    EXPECT_EQ(Live().first, 1u);
    HDC third = call();
    EXPECT_NE(third, nullptr);
    for (HDC dc : {first, third}) {
      // Each kind of DC has to go back its own way: ReleaseDC refuses a memory DC and DeleteDC a
      // window's.
      if (fault.fault == platform::Fault::GetDC) {
        ReleaseDC(main_, dc);
      } else {
        DeleteDC(dc);
      }
    }
    EXPECT_EQ(Live().first, 0u);
  }
}

TEST_F(GdiObjectsTest, ResetDropsEveryDcAndBitmap) {
  // The three handles are dropped on purpose, since the reset alone has to clear them.
  GetDC(main_);
  CreateCompatibleDC(nullptr);
  MakeBitmap();
  EXPECT_EQ(Live(), (std::pair<std::size_t, std::size_t>{2, 1}));
  platform::ResetPlatform();
  EXPECT_EQ(platform::GetLiveObjectCounts(), platform::LiveObjectCounts{});
  // The reset also puts the screen back to 640x480 and starts its version and the frame count from
  // zero again.
  EXPECT_EQ(platform::ScreenWidth(), 640);
  EXPECT_EQ(platform::ScreenHeight(), 480);
  EXPECT_EQ(platform::ScreenVersion(), 0u);
  EXPECT_EQ(platform::PresentedFrameCount(), 0u);
}

}  // namespace
