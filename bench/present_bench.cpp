// Benchmarks of every way SDL can show the 5-5-5 screen in a window, at the
// 1280x1049 screen of a 1280x1024 view: a streaming texture in 5-5-5 and in
// ARGB8888 (widened by the display's own expansion) on each render driver
// SDL has, the window surface through SDL's texture framebuffer and through
// the video driver's own framebuffer (XShm on X11), each filled by
// SDL_BlitSurface or by the display's own expansion, the display's own
// expansion of only the changed rows, and the expansion alone. Times are
// the whole process's CPU (a software GL renderer's threads count), per
// present; the X server's own work is not in them.
//
// Needs a display (DISPLAY, e.g. under xvfb-run); without one every case is
// skipped with a note. Run each case in a process of its own
// (scripts/measure-present.sh): a GL renderer's threads and Mesa's state
// outlive its case and slow every later one.
#include <SDL.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "display/pixel_expand.h"

namespace {

constexpr int PRESENT_WIDTH = 1280;
constexpr int PRESENT_HEIGHT = 1049;
constexpr int PRESENT_STRIP_ROWS = 25;  // the control strip above the picture

using platform::display::Expand555;
using platform::display::Expand555Reference;
using platform::display::WidePixelOrder;

// A screen with colour and detail everywhere, changed a little each present
// so nothing downstream can skip work.
class BenchScreen {
 public:
  BenchScreen() : pixels_(static_cast<std::size_t>(PRESENT_WIDTH) * PRESENT_HEIGHT) {
    for (int y = 0; y < PRESENT_HEIGHT; ++y) {
      for (int x = 0; x < PRESENT_WIDTH; ++x) {
        pixels_[static_cast<std::size_t>(y) * PRESENT_WIDTH + x] = static_cast<std::uint16_t>(
            ((x / 40) & 31) << 10 | ((y / 33) & 31) << 5 | ((x ^ y) & 31));
      }
    }
  }
  const std::uint16_t* Next() {
    pixels_[frame_++ % pixels_.size()] ^= 0x7FFF;
    return pixels_.data();
  }

 private:
  std::vector<std::uint16_t> pixels_;
  std::size_t frame_ = 0;
};

bool VideoReady(benchmark::State& state) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    return true;
  }
  if (!SDL_getenv("DISPLAY") || SDL_Init(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError("no X display: run under xvfb-run -s '-screen 0 1600x1200x24'");
    return false;
  }
  return true;
}

// A shown window of the screen's size, gone at the end of the case.
class BenchWindow {
 public:
  explicit BenchWindow(const char* framebufferAcceleration) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, framebufferAcceleration);
    window_ = SDL_CreateWindow("present_bench", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               PRESENT_WIDTH, PRESENT_HEIGHT, SDL_WINDOW_SHOWN);
  }
  ~BenchWindow() {
    if (window_) {
      SDL_DestroyWindow(window_);
    }
    SDL_PumpEvents();
  }
  SDL_Window* Get() const { return window_; }

 private:
  SDL_Window* window_ = nullptr;
};

void WidenRows(const std::uint16_t* screen, SDL_Surface* surface, int firstRow,
               WidePixelOrder order) {
  for (int y = firstRow; y < PRESENT_HEIGHT; ++y) {
    Expand555(screen + static_cast<std::size_t>(y) * PRESENT_WIDTH,
              reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                               y * surface->pitch),
              PRESENT_WIDTH, order);
  }
}

// A streaming texture on the named render driver, in 5-5-5 (SDL converts
// where the renderer cannot take it) or in a 32-bit format filled by the own
// expansion.
void BM_Texture(benchmark::State& state, std::string driver, Uint32 format) {
  const bool ownExpansion = format != SDL_PIXELFORMAT_RGB555;
  const WidePixelOrder order =
      format == SDL_PIXELFORMAT_ABGR8888 || format == SDL_PIXELFORMAT_BGR888 ? WidePixelOrder::Xbgr
                                                                             : WidePixelOrder::Xrgb;
  if (!VideoReady(state)) {
    return;
  }
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver.c_str());
  // The software renderer draws into the window surface: the driver's own,
  // not one that is itself a GL texture.
  BenchWindow window(driver == "software" ? "0" : "1");
  SDL_Renderer* renderer = window.Get() ? SDL_CreateRenderer(window.Get(), -1, 0) : nullptr;
  if (!renderer) {
    state.SkipWithError(("no renderer: " + std::string(SDL_GetError())).c_str());
    return;
  }
  SDL_Texture* texture = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING,
                                           PRESENT_WIDTH, PRESENT_HEIGHT);
  if (!texture) {
    state.SkipWithError(("no texture: " + std::string(SDL_GetError())).c_str());
    SDL_DestroyRenderer(renderer);
    return;
  }
  BenchScreen screen;
  std::vector<std::uint32_t> wide(static_cast<std::size_t>(PRESENT_WIDTH) * PRESENT_HEIGHT);
  for (auto _ : state) {
    const std::uint16_t* pixels = screen.Next();
    if (ownExpansion) {
      Expand555(pixels, wide.data(), PRESENT_WIDTH * PRESENT_HEIGHT, order);
      SDL_UpdateTexture(texture, nullptr, wide.data(), PRESENT_WIDTH * 4);
    } else {
      SDL_UpdateTexture(texture, nullptr, pixels, PRESENT_WIDTH * 2);
    }
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    SDL_PumpEvents();
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  state.SetLabel(std::string(info.name) +
                 ((info.flags & SDL_RENDERER_ACCELERATED) ? " accelerated" : " software"));
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
}

enum class SurfaceFill {
  SdlBlit,         // SDL_BlitSurface from a 5-5-5 surface over the screen
  OwnExpansion,    // the display's own expansion, every row
  OwnChangedRows,  // the display's own expansion of the picture rows only, sent as one rectangle
  OwnSmallFrame,   // only a 640x480 picture changed: that rectangle widened and sent
};

// The window surface: framebufferAcceleration "1" is SDL's texture
// framebuffer (a renderer behind the surface), "0" the video driver's own.
void BM_WindowSurface(benchmark::State& state, const char* framebufferAcceleration,
                      SurfaceFill fill) {
  if (!VideoReady(state)) {
    return;
  }
  BenchWindow window(framebufferAcceleration);
  SDL_Surface* surface = window.Get() ? SDL_GetWindowSurface(window.Get()) : nullptr;
  if (!surface) {
    state.SkipWithError(("no window surface: " + std::string(SDL_GetError())).c_str());
    return;
  }
  const Uint32 format = surface->format->format;
  if (fill != SurfaceFill::SdlBlit && format != SDL_PIXELFORMAT_RGB888 &&
      format != SDL_PIXELFORMAT_ARGB8888) {
    state.SkipWithError(
        ("the window surface is " + std::string(SDL_GetPixelFormatName(format))).c_str());
    return;
  }
  BenchScreen screen;
  for (auto _ : state) {
    const std::uint16_t* pixels = screen.Next();
    switch (fill) {
      case SurfaceFill::SdlBlit: {
        SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint16_t*>(pixels), PRESENT_WIDTH, PRESENT_HEIGHT, 16,
            PRESENT_WIDTH * 2, SDL_PIXELFORMAT_RGB555);
        SDL_BlitSurface(source, nullptr, surface, nullptr);
        SDL_FreeSurface(source);
        SDL_UpdateWindowSurface(window.Get());
        break;
      }
      case SurfaceFill::OwnExpansion:
        WidenRows(pixels, surface, 0, WidePixelOrder::Xrgb);
        SDL_UpdateWindowSurface(window.Get());
        break;
      case SurfaceFill::OwnChangedRows: {
        WidenRows(pixels, surface, PRESENT_STRIP_ROWS, WidePixelOrder::Xrgb);
        const SDL_Rect picture{0, PRESENT_STRIP_ROWS, PRESENT_WIDTH,
                               PRESENT_HEIGHT - PRESENT_STRIP_ROWS};
        SDL_UpdateWindowSurfaceRects(window.Get(), &picture, 1);
        break;
      }
      case SurfaceFill::OwnSmallFrame: {
        const SDL_Rect picture{0, PRESENT_STRIP_ROWS, 640, 480};
        for (int y = picture.y; y < picture.y + picture.h; ++y) {
          Expand555(pixels + static_cast<std::size_t>(y) * PRESENT_WIDTH,
                    reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                     y * surface->pitch),
                    picture.w, WidePixelOrder::Xrgb);
        }
        SDL_UpdateWindowSurfaceRects(window.Get(), &picture, 1);
        break;
      }
    }
    SDL_PumpEvents();
  }
  state.SetLabel(SDL_GetPixelFormatName(format));
}

// The expansion alone, into memory, the fast path and the plain loop.
void BM_Expansion(benchmark::State& state, bool reference) {
  BenchScreen screen;
  std::vector<std::uint32_t> wide(static_cast<std::size_t>(PRESENT_WIDTH) * PRESENT_HEIGHT);
  for (auto _ : state) {
    const std::uint16_t* pixels = screen.Next();
    if (reference) {
      Expand555Reference(pixels, wide.data(), PRESENT_WIDTH * PRESENT_HEIGHT, WidePixelOrder::Xrgb);
    } else {
      Expand555(pixels, wide.data(), PRESENT_WIDTH * PRESENT_HEIGHT, WidePixelOrder::Xrgb);
    }
    benchmark::DoNotOptimize(wide.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * PRESENT_WIDTH *
                          PRESENT_HEIGHT * 2);
}

void RegisterAll() {
  auto timed = [](benchmark::internal::Benchmark* bench) {
    bench->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
  };
  // Every render driver this SDL has, by the names SDL reports.
  std::vector<std::string> drivers;
  for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
    SDL_RendererInfo info{};
    if (SDL_GetRenderDriverInfo(i, &info) == 0) {
      drivers.emplace_back(info.name);
    }
  }
  struct TextureFormat {
    const char* name;
    Uint32 format;
  };
  const TextureFormat formats[] = {{"texture_rgb555", SDL_PIXELFORMAT_RGB555},
                                   {"texture_argb8888_own", SDL_PIXELFORMAT_ARGB8888},
                                   {"texture_xrgb8888_own", SDL_PIXELFORMAT_RGB888},
                                   {"texture_abgr8888_own", SDL_PIXELFORMAT_ABGR8888}};
  for (const std::string& driver : drivers) {
    for (const TextureFormat& each : formats) {
      timed(benchmark::RegisterBenchmark((std::string(each.name) + "/" + driver).c_str(),
                                         BM_Texture, driver, each.format));
    }
  }
  timed(benchmark::RegisterBenchmark("surface_texture_framebuffer/sdl_blit", BM_WindowSurface, "1",
                                     SurfaceFill::SdlBlit));
  timed(benchmark::RegisterBenchmark("surface_texture_framebuffer/own", BM_WindowSurface, "1",
                                     SurfaceFill::OwnExpansion));
  timed(benchmark::RegisterBenchmark("surface_native/sdl_blit", BM_WindowSurface, "0",
                                     SurfaceFill::SdlBlit));
  timed(benchmark::RegisterBenchmark("surface_native/own", BM_WindowSurface, "0",
                                     SurfaceFill::OwnExpansion));
  timed(benchmark::RegisterBenchmark("surface_native/own_changed_rows", BM_WindowSurface, "0",
                                     SurfaceFill::OwnChangedRows));
  timed(benchmark::RegisterBenchmark("surface_native/own_changed_640x480", BM_WindowSurface, "0",
                                     SurfaceFill::OwnSmallFrame));
  timed(benchmark::RegisterBenchmark("expansion/own", BM_Expansion, false));
  timed(benchmark::RegisterBenchmark("expansion/reference", BM_Expansion, true));
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    SDL_Quit();
  }
  return 0;
}
