// The one screen surface: a 5-5-5 framebuffer, its lock, version and
// presented-frame count.
#include "gdi/screen_surface.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "gdi/picture_run.h"
#include "layer_hooks.h"
#include "platform_seams.h"

namespace platform::gdi {
namespace {

// Until the launcher says otherwise the screen is the common device size.
constexpr int SCREEN_DEFAULT_WIDTH = 640;
constexpr int SCREEN_DEFAULT_HEIGHT = 480;
constexpr int SCREEN_MAX_SIDE = 16384;
constexpr std::uint64_t SCREEN_NONE_AWAITED = std::numeric_limits<std::uint64_t>::max();

struct Screen {
  std::mutex mutex;
  int width = SCREEN_DEFAULT_WIDTH;
  int height = SCREEN_DEFAULT_HEIGHT;
  std::vector<std::uint16_t> pixels = std::vector<std::uint16_t>(
      static_cast<std::size_t>(SCREEN_DEFAULT_WIDTH) * SCREEN_DEFAULT_HEIGHT);
  std::atomic<std::uint64_t> version{0};
  // The part drawn since a display last took the changes (mutex).
  RECT changed{0, 0, SCREEN_DEFAULT_WIDTH, SCREEN_DEFAULT_HEIGHT};

  std::mutex framesMutex;
  std::condition_variable framesPresented;
  std::atomic<std::uint64_t> frames{0};
  // The counts that waiters wait for (framesMutex), and the smallest of them,
  // so a frame wakes the waiters only when one of them has its count: a
  // script waiting for ten thousand frames is woken once, not every frame.
  std::multiset<std::uint64_t> awaited;
  std::atomic<std::uint64_t> nextAwaited{SCREEN_NONE_AWAITED};
};

Screen& TheScreen() {
  static Screen screen;
  return screen;
}

std::atomic<platform::ScreenChangeHook> screenChangeHook{nullptr};

// Outside the screen's lock, after a change: the display that waits for
// one hears of it at once instead of looking again and again.
void TellScreenChanged() {
  if (const platform::ScreenChangeHook hook = screenChangeHook.load(std::memory_order_acquire)) {
    hook();
  }
}

// The count grows before nextAwaited is read and a waiter publishes its count
// before it reads the frames (both sequentially consistent), so either the
// frame sees the waiter's count or the waiter sees the frame: no wake is lost.
void CountPresentedFrame() {
  Screen& screen = TheScreen();
  const std::uint64_t count = screen.frames.fetch_add(1) + 1;
  if (count < screen.nextAwaited.load()) {
    return;
  }
  // Taken and dropped so that a waiter between its check and its wait is
  // already waiting when the wake comes.
  { std::lock_guard lock(screen.framesMutex); }
  screen.framesPresented.notify_all();
}

// Under framesMutex.
void PublishNextAwaited(Screen& screen) {
  screen.nextAwaited.store(screen.awaited.empty() ? SCREEN_NONE_AWAITED : *screen.awaited.begin());
}

}  // namespace

RECT IntersectRects(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

bool IsRectEmpty(const RECT& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

RECT UnionRects(const RECT& a, const RECT& b) {
  if (IsRectEmpty(a)) {
    return b;
  }
  if (IsRectEmpty(b)) {
    return a;
  }
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

void ScreenCanvas::FillRect(const RECT& rect, const RECT& clip, std::uint16_t color) {
  const RECT area = IntersectRects(IntersectRects(rect, clip), RECT{0, 0, width, height});
  if (IsRectEmpty(area)) {
    return;
  }
  changed = UnionRects(changed, area);
  for (LONG y = area.top; y < area.bottom; ++y) {
    std::uint16_t* row = pixels + static_cast<std::size_t>(y) * width;
    std::fill(row + area.left, row + area.right, color);
  }
}

void ScreenCanvas::PutPixel(int x, int y, const RECT& clip, std::uint16_t color) {
  if (x < 0 || y < 0 || x >= width || y >= height) {
    return;
  }
  if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) {
    return;
  }
  pixels[static_cast<std::size_t>(y) * width + x] = color;
  changed = UnionRects(changed, RECT{x, y, x + 1, y + 1});
}

void PaintOnScreen(const std::function<bool(ScreenCanvas&)>& painter) {
  Screen& screen = TheScreen();
  {
    std::lock_guard lock(screen.mutex);
    ScreenCanvas canvas{screen.pixels.data(), screen.width, screen.height};
    if (!painter(canvas)) {
      return;
    }
    // A painter that drew past the canvas' own calls may have drawn anywhere.
    screen.changed = UnionRects(screen.changed, IsRectEmpty(canvas.changed)
                                                    ? RECT{0, 0, screen.width, screen.height}
                                                    : canvas.changed);
    screen.version.fetch_add(1);
  }
  TellScreenChanged();
}

void SetDrawTargetShown(DrawTarget& target, bool shown) {
  std::lock_guard lock(TheScreen().mutex);
  target.shown = shown;
}

void RetireDrawTarget(DrawTarget& target) {
  std::lock_guard lock(TheScreen().mutex);
  target.alive = false;
  target.shown = false;
}

bool BlitToScreen(DrawTarget& target, BlitRows rows) {
  Screen& screen = TheScreen();
  bool presented = false;
  bool changed = false;
  {
    std::lock_guard lock(screen.mutex);
    if (!target.alive) {
      return false;
    }
    if (!target.shown) {
      return true;  // a hidden window shows nothing of what is drawn into it
    }
    if (rows.x < 0) {
      rows.firstRow += static_cast<std::ptrdiff_t>(-rows.x) * 2;
      rows.width += rows.x;
      rows.x = 0;
    }
    if (rows.y < 0) {
      rows.firstRow += static_cast<std::ptrdiff_t>(-rows.y) * rows.stride;
      rows.height += rows.y;
      rows.y = 0;
    }
    rows.width = std::min(rows.width, screen.width - rows.x);
    rows.height = std::min(rows.height, screen.height - rows.y);
    if (rows.width > 0 && rows.height > 0) {
      const std::size_t bytes = static_cast<std::size_t>(rows.width) * 2;
      std::uint16_t* destination =
          screen.pixels.data() + static_cast<std::size_t>(rows.y) * screen.width + rows.x;
      if (rows.width == screen.width && rows.stride == static_cast<std::ptrdiff_t>(bytes)) {
        // Full-width rows without padding on either side: one run of bytes,
        // as a picture as wide as the screen is.
        std::memcpy(destination, rows.firstRow, bytes * static_cast<std::size_t>(rows.height));
      } else {
        const std::uint8_t* source = rows.firstRow;
        for (int row = 0; row < rows.height;
             ++row, source += rows.stride, destination += screen.width) {
          std::memcpy(destination, source, bytes);
        }
      }
      screen.changed = UnionRects(screen.changed,
                                  RECT{rows.x, rows.y, rows.x + rows.width, rows.y + rows.height});
      screen.version.fetch_add(1);
      changed = true;
    }
    presented = target.topLevel;
    if (presented) {
      NotePictureTime();
    }
  }
  if (changed) {
    TellScreenChanged();
  }
  if (presented) {
    CountPresentedFrame();
  }
  return true;
}

// Back to a black screen of the default size with fresh counters.
void ResetScreen() {
  CreateScreen(SCREEN_DEFAULT_WIDTH, SCREEN_DEFAULT_HEIGHT);
  Screen& screen = TheScreen();
  screen.version.store(0);
  {
    std::lock_guard screenLock(screen.mutex);
    ResetPictureRun();
  }
  std::lock_guard lock(screen.framesMutex);
  screen.frames.store(0);
}

}  // namespace platform::gdi

namespace platform {

using gdi::TheScreen;

void CreateScreen(int width, int height) {
  // Sizes outside 1..SCREEN_MAX_SIDE are brought to the nearest bound: the
  // launcher checks what users type, this only keeps the surface allocatable.
  width = std::clamp(width, 1, gdi::SCREEN_MAX_SIDE);
  height = std::clamp(height, 1, gdi::SCREEN_MAX_SIDE);
  auto& screen = TheScreen();
  {
    std::lock_guard lock(screen.mutex);
    screen.width = width;
    screen.height = height;
    screen.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    screen.changed = RECT{0, 0, width, height};
    screen.version.fetch_add(1);
  }
  gdi::TellScreenChanged();
}

void SetScreenChangeHook(ScreenChangeHook hook) {
  gdi::screenChangeHook.store(hook, std::memory_order_release);
}

int ScreenWidth() {
  auto& screen = TheScreen();
  std::lock_guard lock(screen.mutex);
  return screen.width;
}

int ScreenHeight() {
  auto& screen = TheScreen();
  std::lock_guard lock(screen.mutex);
  return screen.height;
}

ScreenImage CaptureScreen() {
  auto& screen = TheScreen();
  ScreenImage image;
  // The copy's memory is had before the lock is taken, so a large screen's
  // allocation never holds up the tool's drawing; a screen made anew
  // meanwhile (tests only) is sized for again.
  for (;;) {
    {
      std::lock_guard lock(screen.mutex);
      if (image.pixels.size() == screen.pixels.size() && image.width == screen.width) {
        image.height = screen.height;
        std::copy(screen.pixels.begin(), screen.pixels.end(), image.pixels.begin());
        return image;
      }
      image.width = screen.width;
      image.height = screen.height;
    }
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 0);
  }
}

void ReadScreen(
    const std::function<void(const std::uint16_t* pixels, int width, int height)>& reader) {
  auto& screen = TheScreen();
  std::lock_guard lock(screen.mutex);
  reader(screen.pixels.data(), screen.width, screen.height);
}

void ReadScreenChanges(const std::function<void(const std::uint16_t* pixels, int width, int height,
                                                const RECT& changed)>& reader) {
  auto& screen = TheScreen();
  std::lock_guard lock(screen.mutex);
  const RECT changed = screen.changed;
  screen.changed = RECT{};
  reader(screen.pixels.data(), screen.width, screen.height, changed);
}

std::uint64_t ScreenVersion() { return TheScreen().version.load(); }

std::uint64_t PresentedFrameCount() { return TheScreen().frames.load(); }

std::size_t PresentedFrameWaiters() {
  auto& screen = TheScreen();
  std::lock_guard lock(screen.framesMutex);
  return screen.awaited.size();
}

bool WaitForPresentedFrames(std::uint64_t count, int timeoutMs) {
  auto& screen = TheScreen();
  std::unique_lock lock(screen.framesMutex);
  const auto reachedWithin = [&] {
    return screen.framesPresented.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                           [&] { return screen.frames.load() >= count; });
  };
  std::multiset<std::uint64_t>::iterator mine;
  try {
    mine = screen.awaited.insert(count);
  } catch (const std::bad_alloc&) {
    // Unregistered, no frame wakes this wait: it still ends at its timeout
    // with the right answer.
    return reachedWithin();
  }
  gdi::PublishNextAwaited(screen);
  const bool reached = reachedWithin();
  screen.awaited.erase(mine);
  gdi::PublishNextAwaited(screen);
  return reached;
}

}  // namespace platform
