// What the SDL display costs a frame as the viewer runs it: a 1280x1024
// picture drawn into the 1280x1049 screen below the control strip, then the
// UI thread's pumps until the window has handed that picture to the X server
// (the change's wake, the widening of the changed rows into the window's
// image, the send and the event pumps), against the same drawing with no
// window; and what one pump of an idle window costs. Times are the whole
// process's CPU per frame (or per pump); the X server's own copying is not
// in them.
//
// Needs a display (DISPLAY, e.g. under xvfb-run, larger than the screen so
// the window starts at zoom 1); without one the window cases are skipped
// with a note.
#include <benchmark/benchmark.h>

#include <display_backend.h>
#include <platform_seams.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gdi/screen_surface.h"

namespace {

constexpr int SCREEN_WIDTH = 1280;
constexpr int SCREEN_HEIGHT = 1049;
constexpr int STRIP_ROWS = 25;  // the control strip above the picture
// A picture not shown after this long means the window is not working.
constexpr int SHOWN_TIMEOUT_MS = 2000;
constexpr int IDLE_PUMP_MS = 10;

// Two pictures with detail everywhere, drawn in turn so that every frame
// changes every pixel of the picture, as a camera's do.
class BenchPictures {
 public:
  BenchPictures() {
    for (int k = 0; k < 2; ++k) {
      pictures_[k].resize(static_cast<std::size_t>(SCREEN_WIDTH) * (SCREEN_HEIGHT - STRIP_ROWS));
      for (std::size_t i = 0; i < pictures_[k].size(); ++i) {
        pictures_[k][i] = static_cast<std::uint16_t>((i * (7 + 6 * k)) & 0x7FFF);
      }
    }
  }

  // Draws the next picture into the screen, as a blit would: only its rows
  // are the change.
  void DrawNext() {
    const std::vector<std::uint16_t>& picture = pictures_[next_];
    next_ ^= 1;
    platform::gdi::PaintOnScreen([&](platform::gdi::ScreenCanvas& canvas) {
      std::memcpy(canvas.pixels + static_cast<std::size_t>(STRIP_ROWS) * canvas.width,
                  picture.data(), picture.size() * sizeof(std::uint16_t));
      canvas.changed = RECT{0, STRIP_ROWS, SCREEN_WIDTH, SCREEN_HEIGHT};
      return true;
    });
  }

 private:
  std::vector<std::uint16_t> pictures_[2];
  int next_ = 0;
};

// The SDL display open on the screen and its window shown, for one case.
class BenchWindow {
 public:
  explicit BenchWindow(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
      state.SkipWithError("no DISPLAY: run under xvfb-run");
      return;
    }
    std::string error;
    display_ = platform::OpenSdlDisplay(&error);
    if (!display_) {
      state.SkipWithError(("the SDL display did not open: " + error).c_str());
      return;
    }
    display_->setTitle(L"window_bench");
  }
  ~BenchWindow() {
    if (display_) {
      platform::CloseSdlDisplay();
    }
  }
  BenchWindow(const BenchWindow&) = delete;
  BenchWindow& operator=(const BenchWindow&) = delete;

  const platform::DisplayBackend* Get() const { return display_; }

  // Pumps as the UI thread's wait does until the screen as it is now has
  // been handed to the server; false when it never was.
  bool PumpUntilShown() const {
    const std::uint64_t version = platform::ScreenVersion();
    for (int pumps = 0; pumps < SHOWN_TIMEOUT_MS / IDLE_PUMP_MS; ++pumps) {
      if (platform::WaitForScreenShown(version, 0)) {
        return true;
      }
      display_->pump(IDLE_PUMP_MS);
    }
    return false;
  }

 private:
  const platform::DisplayBackend* display_ = nullptr;
};

// The drawing alone: what a headless viewer spends on the same frames.
void BM_DrawHeadless(benchmark::State& state) {
  platform::CreateScreen(SCREEN_WIDTH, SCREEN_HEIGHT);
  BenchPictures pictures;
  for (auto _ : state) {
    pictures.DrawNext();
  }
  state.SetLabel("the picture drawn into the screen");
}

// The drawing and the window showing it: minus BM_DrawHeadless, the
// window's own cost a frame. Each frame waits for the display's refresh,
// so a case takes about a sixtieth of a second a frame.
void BM_WindowFrame(benchmark::State& state) {
  platform::CreateScreen(SCREEN_WIDTH, SCREEN_HEIGHT);
  BenchWindow window(state);
  if (!window.Get()) {
    return;
  }
  BenchPictures pictures;
  pictures.DrawNext();
  if (!window.PumpUntilShown()) {
    state.SkipWithError("the window showed nothing");
    return;
  }
  for (auto _ : state) {
    pictures.DrawNext();
    if (!window.PumpUntilShown()) {
      state.SkipWithError("a picture was never shown");
      return;
    }
  }
  state.SetLabel(platform::SdlPresentWay());
}

// One pump of a window with nothing to show: the wait ends at its timeout.
void BM_IdleWindowPump(benchmark::State& state) {
  platform::CreateScreen(SCREEN_WIDTH, SCREEN_HEIGHT);
  BenchWindow window(state);
  if (!window.Get() || !window.PumpUntilShown()) {
    if (window.Get()) {
      state.SkipWithError("the window showed nothing");
    }
    return;
  }
  for (auto _ : state) {
    window.Get()->pump(IDLE_PUMP_MS);
  }
  state.SetLabel("a 10 ms wait");
}

// The window cases wait for the refresh or their timeout, far longer than
// the CPU they take, by which the library would size them: a fixed count
// keeps each about a second.
constexpr int WINDOW_FRAMES = 60;
constexpr int IDLE_PUMPS = 100;

BENCHMARK(BM_DrawHeadless)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowFrame)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(WINDOW_FRAMES);
BENCHMARK(BM_IdleWindowPump)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(IDLE_PUMPS);

}  // namespace

BENCHMARK_MAIN();
