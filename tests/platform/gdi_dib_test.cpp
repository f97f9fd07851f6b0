// CreateDIBSection: the pixel memory's layout (rows padded to 4 bytes,
// storage order by the sign of the height), zero fill (also of memory a
// deleted bitmap wrote), and refused headers.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include "window_test_helpers.h"

namespace {

class GdiDibTest : public windowtest::WindowTest {};

BITMAPINFO Header(LONG width, LONG height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 16;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

struct Layout {
  LONG width;
  LONG height;
  std::size_t stride;  // bytes per row
};

// The storage order is seen through a blit: a row painted at the start of
// the memory shows at the top of the picture only for a top-down bitmap.
TEST_F(GdiDibTest, PixelMemoryIsZeroedRowsArePaddedAndHeightSignSetsTheOrder) {
  const Layout layouts[] = {
      {1, 1, 4},  {1, -1, 4},     {2, 3, 4},     {3, -2, 8},
      {5, 3, 12}, {88, -72, 176}, {321, 2, 644}, {1280, -1024, 2560},
  };
  HWND main = windowtest::CreateMainWindow();
  HDC dc = GetDC(main);
  ASSERT_NE(dc, nullptr);
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(testing::Message() << layout.width << "x" << layout.height);
    const BITMAPINFO info = Header(layout.width, layout.height);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(bits, nullptr);
    const std::size_t rows =
        static_cast<std::size_t>(layout.height < 0 ? -layout.height : layout.height);
    auto* bytes = static_cast<std::uint8_t*>(bits);
    for (std::size_t index = 0; index < layout.stride * rows; ++index) {
      ASSERT_EQ(bytes[index], 0) << index;
    }
    // Mark the first two stored rows, the second at one stride in; every byte
    // of the block is writable (ASan checks the block is as large as the layout).
    for (LONG x = 0; x < layout.width; ++x) {
      reinterpret_cast<std::uint16_t*>(bytes)[x] = 0x1234;
      if (rows > 1) {
        reinterpret_cast<std::uint16_t*>(bytes + layout.stride)[x] = 0x0567;
      }
    }
    bytes[layout.stride * rows - 1] = 0;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    ASSERT_TRUE(BitBlt(dc, 0, 0, layout.width, static_cast<int>(rows), memory, 0, 0, SRCCOPY));
    const auto screen = platform::CaptureScreen();
    if (layout.width <= screen.width && static_cast<int>(rows) <= screen.height) {
      const bool topDown = layout.height < 0;
      const int firstShown = topDown ? 0 : static_cast<int>(rows) - 1;
      EXPECT_EQ(screen.At(0, firstShown), 0x1234);
      EXPECT_EQ(screen.At(layout.width - 1, firstShown), 0x1234);
      if (rows > 1) {
        const int secondShown = topDown ? 1 : firstShown - 1;
        EXPECT_EQ(screen.At(0, secondShown), 0x0567);
        EXPECT_EQ(screen.At(layout.width - 1, secondShown), 0x0567);
      }
      if (rows > 2) {
        EXPECT_EQ(screen.At(0, topDown ? 2 : firstShown - 2), 0);
      }
    }
    SelectObject(memory, previous);
    DeleteDC(memory);
    EXPECT_TRUE(DeleteObject(bitmap));
    platform::CreateScreen(SCREEN_WIDTH, SCREEN_HEIGHT);
  }
  ReleaseDC(main, dc);
}

std::size_t PixelBytes(const BITMAPINFO& info) {
  const std::size_t stride =
      (static_cast<std::size_t>(info.bmiHeader.biWidth) * 2 + 3) & ~std::size_t{3};
  const LONG height = info.bmiHeader.biHeight;
  return stride * static_cast<std::size_t>(height < 0 ? -height : height);
}

bool AllZero(const void* bits, std::size_t bytes) {
  const auto* begin = static_cast<const std::uint8_t*>(bits);
  return std::all_of(begin, begin + bytes, [](std::uint8_t byte) { return byte == 0; });
}

// Frames come one after another at one size, and the size changes now and
// then: memory that a deleted bitmap wrote all over is handed out zeroed
// again, at the same size, after a change and after a change back.
TEST_F(GdiDibTest, MemoryOfADeletedBitmapComesBackZeroed) {
  const BITMAPINFO sequence[] = {
      Header(1280, -1024), Header(1280, -1024), Header(640, -480), Header(1280, -1024),
      Header(88, 72),      Header(88, -72),     Header(3, -2),     Header(3, -2),
  };
  for (const BITMAPINFO& info : sequence) {
    SCOPED_TRACE(testing::Message() << info.bmiHeader.biWidth << "x" << info.bmiHeader.biHeight);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_TRUE(AllZero(bits, PixelBytes(info)));
    std::memset(bits, 0xA5, PixelBytes(info));
    ASSERT_TRUE(DeleteObject(bitmap));
  }
  EXPECT_EQ(platform::GetLiveObjectCounts().bitmaps, 0u);
}

// While one bitmap is alive a second one of its size gets memory of its own,
// and the memory the tool's frames cycle through stays zeroed for each.
TEST_F(GdiDibTest, TwoLiveBitmapsOfOneSizeNeverShareMemory) {
  const BITMAPINFO info = Header(64, -48);
  void* firstBits = nullptr;
  HBITMAP first = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &firstBits, nullptr, 0);
  ASSERT_NE(first, nullptr);
  std::memset(firstBits, 0x11, PixelBytes(info));
  for (int round = 0; round < 3; ++round) {
    void* secondBits = nullptr;
    HBITMAP second = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &secondBits, nullptr, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(secondBits, firstBits);
    EXPECT_TRUE(AllZero(secondBits, PixelBytes(info)));
    std::memset(secondBits, 0x22, PixelBytes(info));
    ASSERT_TRUE(DeleteObject(second));
  }
  const auto* firstBytes = static_cast<const std::uint8_t*>(firstBits);
  EXPECT_TRUE(std::all_of(firstBytes, firstBytes + PixelBytes(info),
                          [](std::uint8_t byte) { return byte == 0x11; }));
  ASSERT_TRUE(DeleteObject(first));
}

// Bitmaps are made and deleted on two threads at once, as the capture worker
// and the UI thread do: each one's memory is zero when it is handed out and
// nobody else writes it while it lives.
TEST_F(GdiDibTest, BitmapsMadeOnTwoThreadsAtOnceAreZeroedAndTheirOwn) {
  constexpr int ROUNDS = 200;
  const BITMAPINFO infos[] = {Header(160, -120), Header(176, -144)};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 2; ++thread) {
    threads.emplace_back([&, thread] {
      for (int round = 0; round < ROUNDS; ++round) {
        // Both threads share a size on even rounds, and differ on odd ones.
        const BITMAPINFO& info = infos[(round % 2) * thread];
        const std::size_t bytes = PixelBytes(info);
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap == nullptr || !AllZero(bits, bytes)) {
          failures.fetch_add(1);
          if (bitmap) {
            DeleteObject(bitmap);
          }
          continue;
        }
        const auto mark = static_cast<std::uint8_t>(thread + 1);
        std::memset(bits, mark, bytes);
        const auto* begin = static_cast<const std::uint8_t*>(bits);
        if (!std::all_of(begin, begin + bytes,
                         [mark](std::uint8_t byte) { return byte == mark; })) {
          failures.fetch_add(1);
        }
        DeleteObject(bitmap);
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(platform::GetLiveObjectCounts().bitmaps, 0u);
}

#if defined(__SANITIZE_ADDRESS__)
// Memory kept for the next bitmap is still out of bounds for the one that
// was deleted: a write through its stale pointer is reported.
TEST_F(GdiDibTest, WritingThroughADeletedBitmapsPointerIsReported) {
  const BITMAPINFO info = Header(64, -48);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_TRUE(DeleteObject(bitmap));
  auto* stale = static_cast<volatile std::uint8_t*>(bits);
  EXPECT_DEATH(stale[PixelBytes(info) / 2] = 1, "use-after-poison|use-after-free");
}
#endif

struct RefusedHeader {
  const char* name;
  BITMAPINFO info;
  UINT usage = DIB_RGB_COLORS;
  bool section = false;
  DWORD offset = 0;
};

RefusedHeader Refused(const char* name, void (*change)(BITMAPINFOHEADER&)) {
  RefusedHeader refused{name, Header(8, -8)};
  change(refused.info.bmiHeader);
  return refused;
}

TEST_F(GdiDibTest, HeadersOutsideTheSupportedFormAreRefused) {
  RefusedHeader cases[] = {
      Refused("size 0", [](BITMAPINFOHEADER& h) { h.biSize = 0; }),
      Refused("size 124", [](BITMAPINFOHEADER& h) { h.biSize = 124; }),
      Refused("two planes", [](BITMAPINFOHEADER& h) { h.biPlanes = 2; }),
      Refused("24 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 24; }),
      Refused("32 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 32; }),
      Refused("bit fields", [](BITMAPINFOHEADER& h) { h.biCompression = 3; }),
      Refused("width 0", [](BITMAPINFOHEADER& h) { h.biWidth = 0; }),
      Refused("negative width", [](BITMAPINFOHEADER& h) { h.biWidth = -8; }),
      Refused("height 0", [](BITMAPINFOHEADER& h) { h.biHeight = 0; }),
      Refused("width beyond the limit", [](BITMAPINFOHEADER& h) { h.biWidth = 100000; }),
      Refused("height beyond the limit", [](BITMAPINFOHEADER& h) { h.biHeight = -100000; }),
      Refused("most negative height", [](BITMAPINFOHEADER& h) { h.biHeight = INT_MIN; }),
      Refused("largest width", [](BITMAPINFOHEADER& h) { h.biWidth = INT_MAX; }),
      Refused("too many bytes in all", [](BITMAPINFOHEADER& h) { h.biWidth = h.biHeight = 16000; }),
      RefusedHeader{"palette colours", Header(8, -8), 1},
      RefusedHeader{"a file-mapping section", Header(8, -8), DIB_RGB_COLORS, true},
      RefusedHeader{"an offset", Header(8, -8), DIB_RGB_COLORS, false, 4},
  };
  int mapping = 0;
  for (const RefusedHeader& refused : cases) {
    SCOPED_TRACE(refused.name);
    void* bits = &mapping;  // must come back null
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateDIBSection(nullptr, &refused.info, refused.usage, &bits,
                               refused.section ? &mapping : nullptr, refused.offset),
              nullptr);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  void* bits = &mapping;
  EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
  EXPECT_EQ(platform::GetLiveObjectCounts().bitmaps, 0u);
}

TEST_F(GdiDibTest, AnInjectedFaultFailsTheCallWithoutPixelMemory) {
  const BITMAPINFO info = Header(4, -4);
  platform::FailCalls(platform::Fault::CreateDIBSection);
  void* bits = &bits;
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(platform::GetLiveObjectCounts().bitmaps, 0u);
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  EXPECT_NE(bitmap, nullptr);
  EXPECT_NE(bits, nullptr);
  EXPECT_TRUE(DeleteObject(bitmap));
}

TEST_F(GdiDibTest, AStaleDcIsRefused) {
  HDC memory = CreateCompatibleDC(nullptr);
  ASSERT_TRUE(DeleteDC(memory));
  const BITMAPINFO info = Header(4, -4);
  void* bits = nullptr;
  EXPECT_EQ(CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The pointer for the memory may be left out.
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
  EXPECT_NE(bitmap, nullptr);
  EXPECT_TRUE(DeleteObject(bitmap));
}

}  // namespace
