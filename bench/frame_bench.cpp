// Benchmarks of the frame path: the memcpy floor, the YUV 4:2:2 to 5-5-5
// conversion through the tool's entry and through each of its paths,
// libyuv and swscale doing the same conversion, each other step of a filled
// capture on its own (fill, sim read, bitmap, blit, drawing objects) and the
// whole filled capture, at three frame sizes. Ends with one summary line for
// the largest frame.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <app_shell.h>
#include <app_state.h>
#include <camera_core/camera_drivers.h>
#include <camera_device.h>
#include <cpu_variants.h>
#include <frame_capture.h>
#include <platform_seams.h>
#include <program_runner.h>
#include <tool_start.h>
#include <yuv_convert.h>

#include <libyuv.h>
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
  BenchBuffers& buffers = Buffers();
  for (auto _ : state) {
    ConvertYuvFrame(buffers.Frame(), buffers.Picture(), width, height);
    benchmark::ClobberMemory();
  }
  CountFrames(state, width, height);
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

// The tool started as the behaviour tests start it, at one frame size: the
// unpaced sim camera as "CXM1:", a headless screen that holds the picture
// whole below the control strip, WinMain on a UI thread of its own, and the
// size reached with the down key as a user reaches it. The benchmarks then
// run the frame path on their own thread, as the capture worker does.
class BenchTool {
 public:
  BenchTool(int width, int height) : width_(width), height_(height) {
    std::uint32_t index = 0;
    while (index < RESOLUTION_COUNT &&
           (ResolutionTable[index].width != width || ResolutionTable[index].height != height)) {
      ++index;
    }
    tooltest::PrepareToolRun(width, height + PICTURE_TOP);
    // The key lines are not what is timed, nor wanted on the terminal.
    platform::SetDebugOutputSink([](std::string_view) {});
    if (index == RESOLUTION_COUNT) {
      error_ = "not a size of the tool";
      return;
    }
    if (!ActivateSimCamera(SimCameraOptions{0, 0}, &error_)) {
      return;
    }
    if (!tooltest::StartToolOn(ui_)) {
      error_ = "the tool did not start";
      return;
    }
    for (std::uint32_t row = appState.resolutionIndex; row > index; --row) {
      if (!tooltest::PressKey(VK_OEM_2)) {
        error_ = "the tool did not take the down key";
        return;
      }
    }
    if (appState.width.load() != width || appState.height.load() != height) {
      error_ = "the tool did not reach the size";
      return;
    }
    // Once untimed: the sim renders its pattern for a new size on the first
    // read, and the heap settles on the first bitmap of the size.
    CaptureAndPresent();
  }
  ~BenchTool() {
    if (ui_.Started() && !tooltest::CloseToolOn(ui_)) {
      std::fprintf(stderr, "frame_bench: the tool did not end\n");
      std::abort();
    }
    DeactivateCamera();
    platform::ResetPlatform();
    ResetAppState();
  }
  BenchTool(const BenchTool&) = delete;
  BenchTool& operator=(const BenchTool&) = delete;

  // False (and the benchmark skipped) when the state could not be set up.
  bool Ready(benchmark::State& state) const {
    if (!error_.empty()) {
      state.SkipWithError(error_.c_str());
    }
    return error_.empty();
  }
  DWORD FrameSize() const { return static_cast<DWORD>(FrameBytes(width_, height_)); }
  // The header PresentYuvFrame and PresentRgbFrame describe their picture with.
  BITMAPINFO PictureHeader() const {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 16;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
  }

 private:
  int width_;
  int height_;
  std::string error_;
  tooltest::UiThread ui_;
};

int BenchWidth(const benchmark::State& state) { return static_cast<int>(state.range(0)); }
int BenchHeight(const benchmark::State& state) { return static_cast<int>(state.range(1)); }

// Minor page faults of this thread so far: where fresh memory costs.
std::int64_t ThreadPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// Frames, bytes and page faults per frame of a frame-path benchmark.
void CountFramesAndFaults(benchmark::State& state, std::int64_t faultsBefore) {
  CountFrames(state, BenchWidth(state), BenchHeight(state));
  state.counters["faults"] = benchmark::Counter(
      static_cast<double>(ThreadPageFaults() - faultsBefore), benchmark::Counter::kAvgIterations);
}

// Step 2 of a filled capture: the sentinel fill of the frame.
void BM_Fill(benchmark::State& state) {
  BenchTool tool(BenchWidth(state), BenchHeight(state));
  if (!tool.Ready(state)) {
    return;
  }
  const std::int64_t faults = ThreadPageFaults();
  int fill = 0;
  for (auto _ : state) {
    fill += FILL_STEP;
    std::memset(appState.frameBuffer, fill & 0xFF, tool.FrameSize());
    benchmark::ClobberMemory();
  }
  CountFramesAndFaults(state, faults);
}

// Step 3: the read request to the unpaced sim, through the platform's
// DeviceIoControl and the driver's validation, bookkeeping and copy.
void BM_SimRead(benchmark::State& state) {
  BenchTool tool(BenchWidth(state), BenchHeight(state));
  if (!tool.Ready(state)) {
    return;
  }
  const std::int64_t faults = ThreadPageFaults();
  for (auto _ : state) {
    DWORD returned = 0;
    DeviceIoControl(appState.cameraDevice, IOCTL_CAMERA_READ_FRAME, nullptr, 0,
                    appState.frameBuffer, tool.FrameSize(), &returned, nullptr);
    benchmark::DoNotOptimize(returned);
    benchmark::ClobberMemory();
  }
  CountFramesAndFaults(state, faults);
}

constexpr std::size_t BENCH_PAGE_BYTES = 4096;

// A frame-sized bitmap made and deleted, its memory touched once a page as
// the conversion's first pass over it does: the conversion's own stores are
// BM_ConvertYuvFrame's, what fresh memory adds shows here.
void BM_DibSection(benchmark::State& state) {
  BenchTool tool(BenchWidth(state), BenchHeight(state));
  if (!tool.Ready(state)) {
    return;
  }
  HDC dc = GetDC(appState.mainWindow);
  const BITMAPINFO info = tool.PictureHeader();
  const std::size_t bytes = tool.FrameSize();
  const std::int64_t faults = ThreadPageFaults();
  for (auto _ : state) {
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (bitmap == nullptr) {
      state.SkipWithError("CreateDIBSection failed");
      break;
    }
    auto* memory = static_cast<volatile BYTE*>(pixels);
    for (std::size_t at = 0; at < bytes; at += BENCH_PAGE_BYTES) {
      memory[at] = 1;
    }
    memory[bytes - 1] = 1;
    DeleteObject(bitmap);
  }
  CountFramesAndFaults(state, faults);
  ReleaseDC(appState.mainWindow, dc);
}

// Step 7: the picture blitted from its memory context into the window,
// 25 pixels below the window's top, as the presenters do.
void BM_Blit(benchmark::State& state) {
  BenchTool tool(BenchWidth(state), BenchHeight(state));
  if (!tool.Ready(state)) {
    return;
  }
  HDC dc = GetDC(appState.mainWindow);
  const BITMAPINFO info = tool.PictureHeader();
  void* pixels = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  HDC memoryDc = CreateCompatibleDC(dc);
  if (bitmap == nullptr || memoryDc == nullptr) {
    state.SkipWithError("the picture could not be made");
  } else {
    std::memcpy(pixels, Buffers().Frame(), tool.FrameSize());
    HGDIOBJ previous = SelectObject(memoryDc, bitmap);
    RECT rect{};
    GetWindowRect(appState.mainWindow, &rect);
    const std::uint64_t presentedBefore = platform::PresentedFrameCount();
    const std::int64_t faults = ThreadPageFaults();
    for (auto _ : state) {
      BitBlt(dc, rect.left, rect.top + PICTURE_TOP, BenchWidth(state), BenchHeight(state), memoryDc,
             0, 0, SRCCOPY);
    }
    if (platform::PresentedFrameCount() - presentedBefore !=
        static_cast<std::uint64_t>(state.iterations())) {
      state.SkipWithError("a blit did not reach the screen");
    }
    CountFramesAndFaults(state, faults);
    SelectObject(memoryDc, previous);
  }
  DeleteDC(memoryDc);
  DeleteObject(bitmap);
  ReleaseDC(appState.mainWindow, dc);
}

// Every drawing-object call of a presentation but the bitmap's own and the
// blit: the window's context, the memory context, the window rectangle, the
// selections and the releases.
void BM_DrawingObjects(benchmark::State& state) {
  BenchTool tool(BenchWidth(state), BenchHeight(state));
  if (!tool.Ready(state)) {
    return;
  }
  const BITMAPINFO info = tool.PictureHeader();
  void* pixels = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (bitmap == nullptr) {
    state.SkipWithError("the picture could not be made");
    return;
  }
  const std::int64_t faults = ThreadPageFaults();
  for (auto _ : state) {
    HDC dc = GetDC(appState.mainWindow);
    HDC memoryDc = CreateCompatibleDC(dc);
    RECT rect{};
    GetWindowRect(appState.mainWindow, &rect);
    HGDIOBJ previous = SelectObject(memoryDc, bitmap);
    benchmark::DoNotOptimize(rect);
    SelectObject(memoryDc, previous);
    DeleteDC(memoryDc);
    ReleaseDC(appState.mainWindow, dc);
  }
  CountFramesAndFaults(state, faults);
  DeleteObject(bitmap);
}

// The whole filled capture as the worker does it for every frame: fill the
// frame buffer, read a frame from the unpaced sim, convert it into a fresh
// bitmap and blit it to the headless screen, releasing every object.
void BM_FilledCapture(benchmark::State& state) {
  BenchTool tool(BenchWidth(state), BenchHeight(state));
  if (!tool.Ready(state)) {
    return;
  }
  const std::uint64_t presentedBefore = platform::PresentedFrameCount();
  const std::int64_t faults = ThreadPageFaults();
  for (auto _ : state) {
    CaptureAndPresent();
  }
  if (platform::PresentedFrameCount() - presentedBefore !=
      static_cast<std::uint64_t>(state.iterations())) {
    state.SkipWithError("a capture did not reach the screen");
  }
  CountFramesAndFaults(state, faults);
}

// The same in RGB: the sim delivers 5-5-5 words, the presenter copies them
// one byte on into the fresh bitmap and writes its debug line (to a sink
// here, so the terminal is not what is timed).
void BM_FilledCaptureRgb(benchmark::State& state) {
  BenchTool tool(BenchWidth(state), BenchHeight(state));
  if (!tool.Ready(state)) {
    return;
  }
  std::atomic<std::uint64_t> lines{0};
  platform::SetDebugOutputSink([&lines](std::string_view) { lines.fetch_add(1); });
  // The "RGB" button's command, as its click sends it.
  if (!PostMessageW(appState.mainWindow, WM_COMMAND, IDC_RGB, 0) ||
      !tooltest::WaitForInputHandled() || appState.displayFormat.load() != CAMERA_FORMAT_RGB) {
    state.SkipWithError("the tool did not switch to RGB");
    return;
  }
  CaptureAndPresent();  // once untimed: the sim renders the RGB pattern
  const std::uint64_t linesBefore = lines.load();
  const std::int64_t faults = ThreadPageFaults();
  for (auto _ : state) {
    CaptureAndPresent();
  }
  if (lines.load() - linesBefore != static_cast<std::uint64_t>(state.iterations())) {
    state.SkipWithError("a capture did not finish its RGB presentation");
  }
  CountFramesAndFaults(state, faults);
  platform::SetDebugOutputSink([](std::string_view) {});  // `lines` ends here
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
    if (!CpuRunsVariant<&YuvConvertVariant::convert>(variant)) {
      continue;
    }
    const std::string name = std::string("BM_ConvertYuvToRgb555/") + variant.name;
    RegisterAtEverySize(
        benchmark::RegisterBenchmark(name.c_str(), BM_ConvertYuvToRgb555, variant.convert));
  }
  RegisterAtEverySize(
      benchmark::RegisterBenchmark("BM_Libyuv_YUY2ToARGB_ARGBToARGB1555", BM_Libyuv));
#if defined(CSI_HAVE_SWSCALE)
  RegisterAtEverySize(benchmark::RegisterBenchmark("BM_Swscale_YUYV422_RGB555LE", BM_Swscale));
#endif
  RegisterAtEverySize(benchmark::RegisterBenchmark("BM_Fill", BM_Fill));
  RegisterAtEverySize(benchmark::RegisterBenchmark("BM_SimRead", BM_SimRead));
  RegisterAtEverySize(benchmark::RegisterBenchmark("BM_DibSection", BM_DibSection));
  RegisterAtEverySize(benchmark::RegisterBenchmark("BM_Blit", BM_Blit));
  RegisterAtEverySize(benchmark::RegisterBenchmark("BM_DrawingObjects", BM_DrawingObjects));
  RegisterAtEverySize(benchmark::RegisterBenchmark("BM_FilledCapture", BM_FilledCapture));
  RegisterAtEverySize(benchmark::RegisterBenchmark("BM_FilledCaptureRgb", BM_FilledCaptureRgb));
}

// The steps of a filled capture in the order the worker takes them, each
// with the name it has in the closing line.
struct SummaryStep {
  const char* benchmark;
  const char* label;
};
constexpr SummaryStep SUMMARY_STEPS[] = {
    {"BM_Fill", "fill"},         {"BM_SimRead", "read"},
    {"BM_DibSection", "bitmap"}, {"BM_ConvertYuvFrame", "convert"},
    {"BM_Blit", "blit"},         {"BM_DrawingObjects", "objects"},
};

// Prints what the console reporter prints and keeps the time of the largest
// frame's runs (the median when runs are repeated) for the closing line: the
// whole filled capture, or the conversion when the capture was not run, and
// each step as a multiple of the memcpy of the frame.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Colour only on a terminal, so a redirected run stays plain text.
  SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    const std::string largest =
        "/" + std::to_string(BENCH_SIZES[0].width) + "/" + std::to_string(BENCH_SIZES[0].height);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((run.run_type == Run::RT_Aggregate && !median) || run.error_occurred) {
        continue;
      }
      const std::string& function = run.run_name.function_name;
      if ("/" + run.run_name.args != largest || (!median && seconds_.count(function) != 0)) {
        continue;
      }
      seconds_[function] =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const BenchSize largest = BENCH_SIZES[0];
    const double bytes = static_cast<double>(FrameBytes(largest.width, largest.height));
    const double whole = Seconds("BM_FilledCapture");
    const double convert = Seconds("BM_ConvertYuvFrame");
    const double memcpySeconds = Seconds("BM_Memcpy");
    if (whole > 0) {
      std::printf("Filled capture %dx%d: %.1f us a frame, %.0f fps", largest.width, largest.height,
                  whole * 1e6, 1.0 / whole);
    } else if (convert > 0) {
      std::printf("ConvertYuvFrame %dx%d: %.1f us a frame, %.0f fps, %.2f GB/s", largest.width,
                  largest.height, convert * 1e6, 1.0 / convert, bytes / convert / 1e9);
    } else {
      return;
    }
    if (memcpySeconds > 0) {
      std::printf(", %.2f x memcpy of %.0f bytes", (whole > 0 ? whole : convert) / memcpySeconds,
                  bytes);
      bool first = true;
      for (const SummaryStep& step : SUMMARY_STEPS) {
        const double seconds = Seconds(step.benchmark);
        if (seconds <= 0) {
          continue;
        }
        std::printf("%s%s %.2f", first ? " (steps: " : ", ", step.label, seconds / memcpySeconds);
        first = false;
      }
      if (!first) {
        std::printf(")");
      }
    }
    std::printf("; conversion path %s\n", PickYuvConvertVariant().name);
  }

 private:
  double Seconds(const std::string& function) const {
    const auto found = seconds_.find(function);
    return found == seconds_.end() ? 0 : found->second;
  }

  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  // Made before any benchmark runs, so the two blocks are the process's first
  // large ones and sit at one offset within their pages whatever order the
  // benchmarks run in: a copy between blocks at different offsets within a
  // 64-byte line can be many times slower (rep movsb on some x86 cores), and
  // the memcpy floor would then depend on the order.
  Buffers();
  RegisterBenchmarks();
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
