// What the content checks cost a frame, against the frame's whole path: the
// signature and the picture figures of a 1280x1024 sim frame in each format
// on their own, the checks of one delivered frame as the read path runs them
// (signature, counters, and the picture figures when they fall due), and the
// tool's whole filled capture (fill, read with its checks, conversion,
// bitmap, blit). Ends with one summary line: each cost as a share of the
// whole path.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <app_shell.h>
#include <app_state.h>
#include <camera_core/camera_drivers.h>
#include <camera_core/camera_figures.h>
#include <camera_core/frame_checks.h>
#include <camera_core/frame_signature.h>
#include <camera_protocol.h>
#include <frame_capture.h>
#include <platform.h>
#include <platform_seams.h>
#include <program_runner.h>
#include <tool_start.h>

#include "bench_frame_reads.h"

namespace {

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 1024;
constexpr std::uint32_t FORMATS[] = {CAMERA_FORMAT_YUV, CAMERA_FORMAT_RGB};
// A frame rate the figures are counted at: a measurement every
// PICTURE_MEASURE_PERIOD_MS is this many frames apart.
constexpr double FRAMES_PER_SECOND = 30;

// One 1280x1024 frame of the unpaced sim in the format.
std::vector<std::uint8_t> SimFrame(std::uint32_t format) {
  std::vector<std::uint8_t> frame(std::size_t{WIDTH} * HEIGHT * 2);
  if (!ActivateSimCamera(SimCameraOptions{0, 0}, nullptr)) {
    return {};
  }
  const HANDLE camera = CreateFileW(CAMERA_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  CameraPropertyRequest request{sizeof request, CAMERA_PROP_FORMAT, format, 0};
  DeviceIoControl(camera, IOCTL_CAMERA_SET_PROPERTY, &request, sizeof request, nullptr, 0, nullptr,
                  nullptr);
  DWORD returned = 0;
  DeviceIoControl(camera, IOCTL_CAMERA_READ_FRAME, nullptr, 0, frame.data(),
                  static_cast<DWORD>(frame.size()), &returned, nullptr);
  CloseHandle(camera);
  DeactivateCamera();
  return returned == frame.size() ? frame : std::vector<std::uint8_t>{};
}

void CountFrames(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * std::int64_t{WIDTH} * HEIGHT * 2);
}

void BM_Signature(benchmark::State& state) {
  const std::uint32_t format = FORMATS[state.range(0)];
  const std::vector<std::uint8_t> frame = SimFrame(format);
  if (frame.empty()) {
    state.SkipWithError("the sim gave no frame");
    return;
  }
  const frame_checks::FrameView view{frame.data(), WIDTH, HEIGHT, format};
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame_checks::SignFrame(view));
  }
  CountFrames(state);
}
BENCHMARK(BM_Signature)->ArgName("rgb")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PictureFigures(benchmark::State& state) {
  const std::uint32_t format = FORMATS[state.range(0)];
  const std::vector<std::uint8_t> frame = SimFrame(format);
  if (frame.empty()) {
    state.SkipWithError("the sim gave no frame");
    return;
  }
  const frame_checks::FrameView view{frame.data(), WIDTH, HEIGHT, format};
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame_checks::MeasurePicture(view, {}));
  }
  CountFrames(state);
}
BENCHMARK(BM_PictureFigures)->ArgName("rgb")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The checks of one delivered frame as the read path runs them, the picture
// figures excluded (asked for again only after a long while): the signature,
// the lock and the counters.
void BM_CheckDeliveredFrame(benchmark::State& state) {
  const std::vector<std::uint8_t> frame = SimFrame(CAMERA_FORMAT_YUV);
  if (frame.empty()) {
    state.SkipWithError("the sim gave no frame");
    return;
  }
  ResetCameraFigures();
  const frame_checks::FrameView view{frame.data(), WIDTH, HEIGHT, CAMERA_FORMAT_YUV};
  camera_core::CheckDeliveredFrame(view, 0);  // the first checked frame is measured
  std::int64_t timeNs = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(camera_core::CheckDeliveredFrame(view, timeNs += 33'333'333));
  }
  if (ReadPictureFigures().serial > 1 + static_cast<std::uint64_t>(state.iterations())) {
    state.SkipWithError("measured more pictures than frames");
  }
  ResetCameraFigures();
  CountFrames(state);
}
BENCHMARK(BM_CheckDeliveredFrame)->Unit(benchmark::kMicrosecond);

// The tool's filled capture as its worker runs it, at 1280x1024 in each
// format, on the unpaced sim: the frame's whole path, the checks inside its
// read.
void BM_FilledCapture(benchmark::State& state) {
  tooltest::PrepareToolRun(WIDTH, HEIGHT + PICTURE_TOP);
  platform::SetDebugOutputSink([](std::string_view) {});
  tooltest::UiThread ui;
  if (!ActivateSimCamera(SimCameraOptions{0, 0}, nullptr) || !tooltest::StartToolOn(ui)) {
    state.SkipWithError("the tool did not start");
    return;
  }
  // The "RGB" button's command, as its click sends it.
  if (state.range(0) == 1 && (!PostMessageW(appState.mainWindow, WM_COMMAND, IDC_RGB, 0) ||
                              !tooltest::WaitForInputHandled())) {
    state.SkipWithError("the tool did not switch to RGB");
    return;
  }
  CaptureAndPresent();  // once untimed: the sim renders its pattern
  for (auto _ : state) {
    CaptureAndPresent();
  }
  CountFrames(state);
  if (!tooltest::CloseToolOn(ui)) {
    std::fprintf(stderr, "checks_bench: the tool did not end\n");
    std::abort();
  }
  DeactivateCamera();
  platform::ResetPlatform();
  ResetAppState();
}
BENCHMARK(BM_FilledCapture)->ArgName("rgb")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  std::map<std::string, double> nanos;
  bench::SummaryReporter reporter([&nanos](const std::string& name, double cpuNanos) {
    // A median of repetitions is named for its benchmark.
    const std::string suffix = "_median";
    nanos[name.ends_with(suffix) ? name.substr(0, name.size() - suffix.size()) : name] = cpuNanos;
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double whole = nanos["BM_FilledCapture/rgb:0"];
  const double wholeRgb = nanos["BM_FilledCapture/rgb:1"];
  if (whole <= 0 || wholeRgb <= 0) {
    return 0;
  }
  const double signature = nanos["BM_Signature/rgb:0"];
  const double signatureRgb = nanos["BM_Signature/rgb:1"];
  const double check = nanos["BM_CheckDeliveredFrame"];
  const double picture = nanos["BM_PictureFigures/rgb:0"];
  const double pictureRgb = nanos["BM_PictureFigures/rgb:1"];
  // One measurement every PICTURE_MEASURE_PERIOD_MS, spread over the frames
  // between two.
  const double framesBetween = FRAMES_PER_SECOND * PICTURE_MEASURE_PERIOD_MS / 1000.0;
  std::printf(
      "Content checks %dx%d: signature YUV %.1f us = %.2f%% of the frame's path of %.0f us, "
      "RGB %.1f us = %.2f%% of %.0f us (budget 2%%); a frame's checks %.1f us; picture figures "
      "YUV %.0f us, RGB %.0f us each, one every %d ms: at %.0f fps %.2f%% and %.2f%% of the "
      "path a frame\n",
      WIDTH, HEIGHT, signature / 1e3, 100 * signature / whole, whole / 1e3, signatureRgb / 1e3,
      100 * signatureRgb / wholeRgb, wholeRgb / 1e3, check / 1e3, picture / 1e3, pictureRgb / 1e3,
      PICTURE_MEASURE_PERIOD_MS, FRAMES_PER_SECOND, 100 * picture / framesBetween / whole,
      100 * pictureRgb / framesBetween / wholeRgb);
  return 0;
}
