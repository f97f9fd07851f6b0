// Drawing from a worker thread while the UI thread changes the windows: no
// blit reaches the screen after its window is gone, nothing is left behind,
// and every shared state is guarded (this runs under ThreadSanitizer).
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "window_test_helpers.h"

namespace {

constexpr int WAIT_BOUND_MS = 20000;

class GdiThreadsTest : public windowtest::WindowTest {};

// One frame as the tool's capture worker presents it. False once the window
// refuses the frame.
bool PresentOneFrame(HWND window, std::uint16_t colour) {
  HDC dc = GetDC(window);
  if (!dc) {
    return false;
  }
  BITMAPINFO info{};
  info.bmiHeader =
      BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 64, -48, 1, 16, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC memory = CreateCompatibleDC(dc);
  auto* pixels = static_cast<std::uint16_t*>(bits);
  for (int index = 0; index < 64 * 48; ++index) {
    pixels[index] = colour;
  }
  HGDIOBJ previous = SelectObject(memory, bitmap);
  const BOOL drawn = BitBlt(dc, 0, 25, 64, 48, memory, 0, 0, SRCCOPY);
  SelectObject(memory, previous);
  DeleteDC(memory);
  DeleteObject(bitmap);
  ReleaseDC(window, dc);
  return drawn;
}

TEST_F(GdiThreadsTest, AWorkerBlittingWhileTheWindowIsDestroyedStopsCleanly) {
  HWND main = windowtest::CreateMainWindow();
  ASSERT_NE(main, nullptr);
  std::atomic<int> frames{0};
  std::atomic<bool> stoppedByWindow{false};
  std::thread worker([&] {
    for (std::uint16_t colour = 1;; colour = static_cast<std::uint16_t>(colour % 0x7FFF + 1)) {
      if (!PresentOneFrame(main, colour)) {
        stoppedByWindow = true;
        return;
      }
      frames.fetch_add(1);
    }
  });
  // Let a few frames through, reading the screen meanwhile, then pull the
  // window out from under the worker.
  ASSERT_TRUE(platform::WaitForPresentedFrames(3, WAIT_BOUND_MS));
  std::uint16_t seen = 0;
  platform::ReadScreen(
      [&](const std::uint16_t* pixels, int width, int) { seen = pixels[25 * width]; });
  EXPECT_NE(seen, 0);
  ASSERT_TRUE(DestroyWindow(main));
  const auto afterDestroy = platform::CaptureScreen();
  const std::uint64_t versionAfterDestroy = platform::ScreenVersion();
  worker.join();
  EXPECT_TRUE(stoppedByWindow);
  EXPECT_GE(frames.load(), 3);
  EXPECT_EQ(platform::ScreenVersion(), versionAfterDestroy);
  EXPECT_EQ(platform::CaptureScreen().pixels, afterDestroy.pixels);
  const auto counts = platform::GetLiveObjectCounts();
  EXPECT_EQ(counts.deviceContexts, 0u);
  EXPECT_EQ(counts.bitmaps, 0u);
  EXPECT_EQ(counts.windows, 0u);
}

TEST_F(GdiThreadsTest, TwoWorkersDrawWhileTheUiThreadHandlesInput) {
  HWND main = windowtest::CreateMainWindow();
  ASSERT_NE(windowtest::CreateButton(main, L"capture", 0, 2, 55, 20, 1), nullptr);
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (std::uint16_t colour : {std::uint16_t{0x001F}, std::uint16_t{0x7C00}}) {
    workers.emplace_back([&, colour] {
      while (!stop) {
        PresentOneFrame(main, colour);
      }
    });
  }
  ASSERT_TRUE(platform::WaitForPresentedFrames(10, WAIT_BOUND_MS));
  for (int click = 0; click < 20; ++click) {
    platform::PostMouseButton(10, 10, true);
    platform::PostMouseButton(10, 10, false);
    windowtest::DispatchPending();
    (void)platform::ListWindows();
  }
  stop = true;
  for (auto& worker : workers) {
    worker.join();
  }
  EXPECT_EQ(windowtest::Recorder::Instance().Deliveries(WM_COMMAND).size(), 20u);
  // The picture is one worker's frame or the other's, never torn.
  const auto screen = platform::CaptureScreen();
  const std::uint16_t corner = screen.At(0, 25);
  EXPECT_TRUE(corner == 0x001F || corner == 0x7C00);
  for (int y = 25; y < 25 + 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      ASSERT_EQ(screen.At(x, y), corner);
    }
  }
  EXPECT_EQ(platform::GetLiveObjectCounts().bitmaps, 0u);
}

// Waiters for different counts on threads of their own: each returns once its
// own count is reached, while a waiter for a larger count goes on waiting,
// however the frames and the waits interleave. A wake that went missing
// would leave a waiter asleep until its bound and make it report false.
TEST_F(GdiThreadsTest, WaitersForDifferentCountsEachReturnWhenTheirCountIsReached) {
  HWND main = windowtest::CreateMainWindow();
  ASSERT_NE(main, nullptr);
  constexpr int ROUNDS = 20;
  constexpr std::uint64_t COUNTS[] = {1, 2, 5};
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const std::uint64_t start = platform::PresentedFrameCount();
    std::atomic<bool> reached[3] = {false, false, false};
    std::vector<std::thread> waiters;
    for (int waiter = 0; waiter < 3; ++waiter) {
      waiters.emplace_back([&reached, start, waiter, count = COUNTS[waiter]] {
        reached[waiter] = platform::WaitForPresentedFrames(start + count, WAIT_BOUND_MS) &&
                          platform::PresentedFrameCount() >= start + count;
      });
    }
    // Every waiter waits before the first frame comes, so each is woken.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_BOUND_MS);
    while (platform::PresentedFrameWaiters() < 3 && std::chrono::steady_clock::now() < bound) {
      std::this_thread::yield();
    }
    // Only as many frames as the two smaller counts need, until their
    // waiters are back; then the rest for the largest.
    for (std::uint64_t frame = 0; frame < COUNTS[1]; ++frame) {
      PresentOneFrame(main, 0x0421);
    }
    waiters[0].join();
    waiters[1].join();
    EXPECT_TRUE(reached[0]);
    EXPECT_TRUE(reached[1]);
    for (std::uint64_t frame = COUNTS[1]; frame < COUNTS[2]; ++frame) {
      PresentOneFrame(main, 0x0421);
    }
    waiters[2].join();
    EXPECT_TRUE(reached[2]);
    ASSERT_EQ(platform::PresentedFrameCount(), start + COUNTS[2]);
  }
}

}  // namespace
