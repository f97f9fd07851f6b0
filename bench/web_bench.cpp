// Benchmarks of the web side: one JPEG encode of a 1280x1024 screen and each
// kernel that makes its planes against the memcpy of it, the snapshot PNG, and the tool's whole
// frame (capture, convert, blit) at 1280x1024 with the web server's feed idle and with a client
// watching the stream. Ends with one summary line.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <app_state.h>
#include <camera_core/camera_drivers.h>
#include <cpu_variants.h>
#include <frame_capture.h>
#include <platform_seams.h>
#include <program_runner.h>
#include <tool_start.h>

#include "encoders/jpeg_encoder.h"
#include "encoders/png_writer.h"
#include "encoders/screen_yuv.h"
#include "feed/picture_feed.h"
#include "options/launcher_options.h"

namespace {

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 1024;

// A screen with something to compress: the bars and a gradient, as a camera
// picture has edges and smooth parts.
std::vector<std::uint16_t> BenchScreen() {
  std::vector<std::uint16_t> pixels(static_cast<std::size_t>(WIDTH) * HEIGHT);
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      const unsigned bar = static_cast<unsigned>(x * 8 / WIDTH);
      const unsigned shade = static_cast<unsigned>(y * 31 / HEIGHT);
      pixels[static_cast<std::size_t>(y) * WIDTH + x] = static_cast<std::uint16_t>(
          ((bar & 4 ? 31 : shade) << 10) | ((bar & 2 ? 31 : shade) << 5) | (bar & 1 ? 31 : shade));
    }
  }
  return pixels;
}

void CountScreens(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(WIDTH) * HEIGHT * 2);
}

void BM_ScreenMemcpy(benchmark::State& state) {
  const std::vector<std::uint16_t> screen = BenchScreen();
  std::vector<std::uint16_t> copy(screen.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), screen.data(), screen.size() * sizeof(std::uint16_t));
    benchmark::ClobberMemory();
  }
  CountScreens(state);
}

// The screen into the planes libjpeg-turbo encodes, through one kernel.
void BM_ScreenYuv(benchmark::State& state, int variant) {
  const launcher::ScreenYuvVariant& kernel = launcher::SCREEN_YUV_VARIANTS[variant];
  if (!CpuRunsVariant<&launcher::ScreenYuvVariant::convert>(kernel)) {
    state.SkipWithError("not built for this architecture, or this CPU lacks it");
    return;
  }
  const std::vector<std::uint16_t> screen = BenchScreen();
  const std::size_t chroma = static_cast<std::size_t>(launcher::ScreenChromaWidth(WIDTH)) *
                             launcher::ScreenChromaHeight(HEIGHT);
  std::vector<std::uint8_t> planes(screen.size() + 2 * chroma);
  for (auto _ : state) {
    launcher::ScreenToYuv420(screen.data(), WIDTH, HEIGHT, planes.data(),
                             planes.data() + screen.size(), planes.data() + screen.size() + chroma,
                             kernel.convert);
    benchmark::ClobberMemory();
  }
  CountScreens(state);
}

void BM_JpegEncode(benchmark::State& state) {
  const std::vector<std::uint16_t> screen = BenchScreen();
  launcher::JpegEncoder encoder;
  std::vector<std::uint8_t> jpeg;
  std::string error;
  for (auto _ : state) {
    if (!encoder.Encode(screen.data(), WIDTH, HEIGHT, &jpeg, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(jpeg.data());
  }
  state.counters["jpeg_bytes"] = static_cast<double>(jpeg.size());
  CountScreens(state);
}

// The PNG of /snapshot.png: the same screen, lossless.
void BM_SnapshotPng(benchmark::State& state) {
  platform::ScreenImage image;
  image.width = WIDTH;
  image.height = HEIGHT;
  image.pixels = BenchScreen();
  std::vector<std::uint8_t> png;
  std::string error;
  for (auto _ : state) {
    if (!launcher::EncodePng(image, &png, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["png_bytes"] = static_cast<double>(png.size());
  CountScreens(state);
}

// The tool started as the behaviour tests start it, on the unpaced sim at
// its largest frame, 1280x1024 (the first row of its table), with the web
// feed beside it as --http runs it.
class BenchTool {
 public:
  BenchTool() {
    tooltest::PrepareToolRun(WIDTH, HEIGHT + PICTURE_TOP);
    platform::SetDebugOutputSink([](std::string_view) {});
    if (!ActivateSimCamera(SimCameraOptions{0, 0}, &error_)) {
      return;
    }
    if (!tooltest::StartToolOn(ui_)) {
      error_ = "the tool did not start";
      return;
    }
    if (appState.width.load() != WIDTH || appState.height.load() != HEIGHT) {
      error_ = "the tool does not start at 1280x1024";
      return;
    }
    CaptureAndPresent();  // once untimed: the sim renders its pattern
  }
  ~BenchTool() {
    if (ui_.Started() && !tooltest::CloseToolOn(ui_)) {
      std::fprintf(stderr, "web_bench: the tool did not end\n");
      std::abort();
    }
    DeactivateCamera();
    platform::ResetPlatform();
    ResetAppState();
  }
  BenchTool(const BenchTool&) = delete;
  BenchTool& operator=(const BenchTool&) = delete;
  bool Ready(benchmark::State& state) const {
    if (!error_.empty()) {
      state.SkipWithError(error_.c_str());
    }
    return error_.empty();
  }

 private:
  std::string error_;
  tooltest::UiThread ui_;
};

// The whole frame as the capture worker does it: without the web server,
// with its feed running and nobody watching, and watched: one client watches, so the feed encodes
// each picture it may (up to the most --http-fps allows) on its own thread beside the frames.
enum class Feed { None, Idle, Watched };

void BM_Frame(benchmark::State& state, Feed mode) {
  BenchTool tool;
  if (!tool.Ready(state)) {
    return;
  }
  if (mode == Feed::None) {
    for (auto _ : state) {
      CaptureAndPresent();
    }
    CountScreens(state);
    return;
  }
  // The most pictures a second the stream may take: the heaviest load.
  launcher::PictureFeed feed(launcher::OPTION_HTTP_FPS_MAX);
  feed.Start();
  // A fast client: it takes each picture as soon as there is one.
  std::atomic<bool> done{false};
  std::thread client;
  if (mode == Feed::Watched) {
    feed.Watch();
    client = std::thread([&] {
      std::uint64_t serial = 0;
      while (!done.load()) {
        if (const auto picture = feed.WaitNewer(serial, 100)) {
          serial = picture->serial;
        }
      }
    });
  }
  const std::uint64_t encodedBefore = feed.Encoded();
  for (auto _ : state) {
    CaptureAndPresent();
  }
  state.counters["encoded"] = static_cast<double>(feed.Encoded() - encodedBefore);
  done.store(true);
  if (client.joinable()) {
    client.join();
    feed.Unwatch();
  }
  feed.Stop();
  CountScreens(state);
}

// Keeps each benchmark's time per iteration for the summary line.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // A single run, or the mean of repetitions, under the run's own name.
      const bool single = run.run_type == Run::RT_Iteration;
      if (!run.error_occurred && (single ? run.iterations > 0 : run.aggregate_name == "mean")) {
        milliseconds_[run.run_name.str()] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
      }
    }
  }
  void Summary() const {
    auto at = [this](const char* name) {
      const auto found = milliseconds_.find(name);
      return found == milliseconds_.end() ? -1.0 : found->second;
    };
    const launcher::ScreenYuvVariant& picked = launcher::PickScreenYuvVariant();
    const std::string pickedName = std::string("BM_ScreenYuv/") + picked.name;
    std::printf(
        "web_bench: 1280x1024 screen: JPEG encode %.2f ms, of which the planes (%s) %.3f ms, "
        "reference %.3f ms (memcpy %.3f ms); snapshot PNG %.2f ms; whole frame %.3f ms without the "
        "server, %.3f ms "
        "with its feed idle, %.3f ms with a client watching\n",
        at("BM_JpegEncode"), picked.name, at(pickedName.c_str()), at("BM_ScreenYuv/reference"),
        at("BM_ScreenMemcpy"), at("BM_SnapshotPng"), at("BM_Frame/none/real_time"),
        at("BM_Frame/idle/real_time"), at("BM_Frame/watched/real_time"));
  }

 private:
  std::map<std::string, double> milliseconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("BM_ScreenMemcpy", BM_ScreenMemcpy)->Unit(benchmark::kMillisecond);
  for (int variant = 0; variant < launcher::SCREEN_YUV_VARIANT_COUNT; ++variant) {
    benchmark::RegisterBenchmark(
        (std::string("BM_ScreenYuv/") + launcher::SCREEN_YUV_VARIANTS[variant].name).c_str(),
        BM_ScreenYuv, variant)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_JpegEncode", BM_JpegEncode)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SnapshotPng", BM_SnapshotPng)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Frame/none", BM_Frame, Feed::None)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_Frame/idle", BM_Frame, Feed::Idle)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_Frame/watched", BM_Frame, Feed::Watched)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.Summary();
  return 0;
}
