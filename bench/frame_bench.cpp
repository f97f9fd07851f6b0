// Benchmarks of the frame path: the memcpy floor, the YUV 4:2:2 to 5-5-5
// conversion through the tool's entry and through each of its paths,
// libyuv and swscale doing the same conversion, and the whole filled capture,
// at three frame sizes. Ends with one summary line for the largest frame.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <app_state.h>
#include <camera_device.h>
#include <camera_drivers.h>
#include <frame_capture.h>
#include <platform_seams.h>
#include <yuv_convert.h>

#if defined(CSI_HAVE_LIBYUV)
#include <libyuv.h>
#endif
#if defined(CSI_HAVE_SWSCALE)
extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#endif

namespace {

struct BenchSize {
  int width;
  int height;
};
// The largest, a middle and the smallest frame of the tool's resolution table.
constexpr BenchSize BENCH_SIZES[] = {{1280, 1024}, {640, 480}, {88, 72}};

std::size_t FrameBytes(int width, int height) {
  return static_cast<std::size_t>(width) * height * 2;
}

// Buffers as the tool has them: the frame buffer a heap block of
// FRAME_BUFFER_BYTES, the picture a zeroed heap block (a DIB section's
// memory). Large heap blocks start at the same offset within a page, which
// the conversion paths have to cope with; std::vector would hide that.
class BenchBuffers {
 public:
  BenchBuffers()
      : frame_(static_cast<BYTE*>(std::malloc(FRAME_BUFFER_BYTES))),
        picture_(static_cast<BYTE*>(std::calloc(1, FRAME_BUFFER_BYTES))) {
    std::mt19937 generator(20240607);
    for (std::size_t at = 0; at < FRAME_BUFFER_BYTES; ++at) {
      frame_[at] = static_cast<BYTE>(generator());
    }
    // Touched once here, so no benchmark pays for mapping its pages.
    std::memset(picture_, 0, FRAME_BUFFER_BYTES);
  }
  ~BenchBuffers() {
    std::free(frame_);
    std::free(picture_);
  }
  BenchBuffers(const BenchBuffers&) = delete;
  BenchBuffers& operator=(const BenchBuffers&) = delete;
  const BYTE* Frame() const { return frame_; }
  BYTE* Picture() { return picture_; }

 private:
  BYTE* frame_;
  BYTE* picture_;
};

BenchBuffers& Buffers() {
  static BenchBuffers buffers;
  return buffers;
}

void CountFrames(benchmark::State& state, int width, int height) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(FrameBytes(width, height)));
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The floor: moving the frame's bytes once, as fast as the C library can.
void BM_Memcpy(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  BenchBuffers& buffers = Buffers();
  for (auto _ : state) {
    std::memcpy(buffers.Picture(), buffers.Frame(), FrameBytes(width, height));
    benchmark::ClobberMemory();
  }
  CountFrames(state, width, height);
}

// The tool's entry: the path the dispatcher picked for this CPU.
void BM_ConvertYuvFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  appState.width.store(width);
  appState.height.store(height);
  BenchBuffers& buffers = Buffers();
  for (auto _ : state) {
    ConvertYuvFrame(buffers.Frame(), buffers.Picture());
    benchmark::ClobberMemory();
  }
  CountFrames(state, width, height);
  ResetAppState();
}

void BM_ConvertYuvToRgb555(benchmark::State& state, YuvConvertFunction convert) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  BenchBuffers& buffers = Buffers();
  for (auto _ : state) {
    convert(buffers.Frame(), buffers.Picture(), width, height);
    benchmark::ClobberMemory();
  }
  CountFrames(state, width, height);
}

#if defined(CSI_HAVE_LIBYUV)
// libyuv has no direct YUY2 to ARGB1555: through ARGB, as a caller would.
void BM_Libyuv(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  BenchBuffers& buffers = Buffers();
  std::vector<std::uint8_t> argb(static_cast<std::size_t>(width) * height * 4);
  for (auto _ : state) {
    libyuv::YUY2ToARGB(buffers.Frame(), width * 2, argb.data(), width * 4, width, height);
    libyuv::ARGBToARGB1555(argb.data(), width * 4, buffers.Picture(), width * 2, width, height);
    benchmark::ClobberMemory();
  }
  CountFrames(state, width, height);
}
#endif

#if defined(CSI_HAVE_SWSCALE)
void BM_Swscale(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  BenchBuffers& buffers = Buffers();
  SwsContext* context = sws_getContext(width, height, AV_PIX_FMT_YUYV422, width, height,
                                       AV_PIX_FMT_RGB555LE, SWS_POINT, nullptr, nullptr, nullptr);
  if (context == nullptr) {
    state.SkipWithError("sws_getContext refused YUYV422 to RGB555LE");
    return;
  }
  const std::uint8_t* const sourcePlanes[4] = {buffers.Frame(), nullptr, nullptr, nullptr};
  const int sourceStrides[4] = {width * 2, 0, 0, 0};
  std::uint8_t* const destinationPlanes[4] = {buffers.Picture(), nullptr, nullptr, nullptr};
  const int destinationStrides[4] = {width * 2, 0, 0, 0};
  for (auto _ : state) {
    sws_scale(context, sourcePlanes, sourceStrides, 0, height, destinationPlanes,
              destinationStrides);
    benchmark::ClobberMemory();
  }
  sws_freeContext(context);
  CountFrames(state, width, height);
}
#endif

// The whole filled capture as the worker does it for every frame: fill the
// frame buffer, read a frame from the unpaced sim, convert it into a fresh
// bitmap and blit it to the headless screen, releasing every object. The
// tool's state is set up as WinMain leaves it, with a plain window whose
// picture fits the screen whole.
void BM_FilledCapture(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  std::uint32_t index = 0;
  while (index < RESOLUTION_COUNT &&
         (ResolutionTable[index].width != width || ResolutionTable[index].height != height)) {
    ++index;
  }
  platform::ResetPlatform();
  ResetAppState();
  platform::CreateScreen(width, height + PICTURE_TOP);
  std::string error;
  if (index == RESOLUTION_COUNT || !ActivateSimCamera(SimCameraOptions{0, 0}, &error)) {
    state.SkipWithError(index == RESOLUTION_COUNT ? "not a size of the tool" : error.c_str());
    return;
  }
  appState.frameBuffer = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, FRAME_BUFFER_BYTES));
  appState.cameraDevice = OpenCameraDevice();
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.lpszClassName = L"FRAMEBENCH";
  RegisterClassW(&windowClass);
  appState.mainWindow = CreateWindowExW(0, L"FRAMEBENCH", L"frame_bench", WS_VISIBLE, CW_USEDEFAULT,
                                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                        nullptr, nullptr, nullptr);
  if (appState.frameBuffer == nullptr || appState.cameraDevice == INVALID_HANDLE_VALUE ||
      appState.mainWindow == nullptr) {
    state.SkipWithError("the tool's state could not be set up");
  } else {
    appState.resolutionIndex = index;
    SelectResolution(index);
    SelectFormat(CAMERA_FORMAT_YUV);
    // Once untimed: the sim renders its pattern for a new size on the first read.
    CaptureAndPresent();
    const std::uint64_t presentedBefore = platform::PresentedFrameCount();
    for (auto _ : state) {
      CaptureAndPresent();
    }
    if (platform::PresentedFrameCount() - presentedBefore !=
        static_cast<std::uint64_t>(state.iterations())) {
      state.SkipWithError("a capture did not reach the screen");
    }
    CountFrames(state, width, height);
  }
  DestroyWindow(appState.mainWindow);
  CloseHandle(appState.cameraDevice);
  LocalFree(appState.frameBuffer);
  DeactivateCamera();
  platform::ResetPlatform();
  ResetAppState();
}

void RegisterAtEverySize(benchmark::internal::Benchmark* benchmark) {
  for (const BenchSize& size : BENCH_SIZES) {
    benchmark->Args({size.width, size.height});
  }
  benchmark->Unit(benchmark::kMicrosecond);
}

void RegisterBenchmarks() {
  RegisterAtEverySize(benchmark::RegisterBenchmark("BM_Memcpy", BM_Memcpy));
  RegisterAtEverySize(benchmark::RegisterBenchmark("BM_ConvertYuvFrame", BM_ConvertYuvFrame));
  for (const YuvConvertVariant& variant : YUV_CONVERT_VARIANTS) {
    if (variant.convert == nullptr || !variant.cpuHasIt()) {
      continue;
    }
    const std::string name = std::string("BM_ConvertYuvToRgb555/") + variant.name;
    RegisterAtEverySize(
        benchmark::RegisterBenchmark(name.c_str(), BM_ConvertYuvToRgb555, variant.convert));
  }
#if defined(CSI_HAVE_LIBYUV)
  RegisterAtEverySize(
      benchmark::RegisterBenchmark("BM_Libyuv_YUY2ToARGB_ARGBToARGB1555", BM_Libyuv));
#endif
#if defined(CSI_HAVE_SWSCALE)
  RegisterAtEverySize(benchmark::RegisterBenchmark("BM_Swscale_YUYV422_RGB555LE", BM_Swscale));
#endif
  RegisterAtEverySize(benchmark::RegisterBenchmark("BM_FilledCapture", BM_FilledCapture));
}

// Prints what the console reporter prints and keeps the time of the memcpy
// and ConvertYuvFrame runs of the largest frame (the median when runs are
// repeated) for the closing line.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Colour only on a terminal, so a redirected run stays plain text.
  SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) {
        continue;
      }
      const std::string name = run.run_name.function_name + "/" + run.run_name.args;
      const double seconds =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (name == LargestName("BM_Memcpy") && (median || memcpySeconds_ == 0)) {
        memcpySeconds_ = seconds;
      }
      if (name == LargestName("BM_ConvertYuvFrame") && (median || convertSeconds_ == 0)) {
        convertSeconds_ = seconds;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    if (convertSeconds_ <= 0) {
      return;
    }
    const BenchSize largest = BENCH_SIZES[0];
    const double bytes = static_cast<double>(FrameBytes(largest.width, largest.height));
    std::printf("ConvertYuvFrame %dx%d (%s): %.1f us a frame, %.0f fps, %.2f GB/s", largest.width,
                largest.height, PickYuvConvertVariant().name, convertSeconds_ * 1e6,
                1.0 / convertSeconds_, bytes / convertSeconds_ / 1e9);
    if (memcpySeconds_ > 0) {
      std::printf(", %.2f x memcpy of %.0f bytes", convertSeconds_ / memcpySeconds_, bytes);
    }
    std::printf("\n");
  }

 private:
  static std::string LargestName(const char* function) {
    return std::string(function) + "/" + std::to_string(BENCH_SIZES[0].width) + "/" +
           std::to_string(BENCH_SIZES[0].height);
  }

  double memcpySeconds_ = 0;
  double convertSeconds_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RegisterBenchmarks();
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
