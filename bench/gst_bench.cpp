// A read of a 1280x1024 frame from the GStreamer camera against a memcpy of
// the same bytes: full-range YUY2 that needs no scaling (one copy from the
// sink's buffer), limited-range YUY2 (expanded while copied), and RGB
// (converted by libyuv). The figure is CPU time: a read also waits for the
// source's next frame, which costs the reader nothing. Ends with one
// summary line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <camera_drivers.h>
#include <camera_protocol.h>
#include <gst_camera.h>
#include <platform.h>
#include <platform_seams.h>

namespace {

constexpr DWORD BENCH_WIDTH = 1280;
constexpr DWORD BENCH_HEIGHT = 1024;
constexpr std::size_t BENCH_FRAME_BYTES = std::size_t{BENCH_WIDTH} * BENCH_HEIGHT * 2;

// The source makes frames at the read's size, so nothing is scaled.
const std::string BENCH_SOURCE_FULL =
    "videotestsrc pattern=smpte100 ! video/x-raw,format=YUY2,width=1280,height=1024,"
    "framerate=1000/1,colorimetry=1:4:0:0";
const std::string BENCH_SOURCE_LIMITED =
    "videotestsrc pattern=smpte100 ! "
    "video/x-raw,format=YUY2,width=1280,height=1024,framerate=1000/1";

double cpuNanosPerRead[3];
double cpuNanosPerMemcpy;

HANDLE BenchOpen(const std::string& description, DWORD format, benchmark::State& state) {
  platform::ResetPlatform();
  std::string error;
  if (!InitializeGstreamer(&error) || !ActivateGstCamera(description, &error)) {
    state.SkipWithError(error.c_str());
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE camera = CreateFileW(CAMERA_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  CameraPropertyRequest request{sizeof request, CAMERA_PROP_FORMAT, format, 0};
  DeviceIoControl(camera, IOCTL_CAMERA_SET_PROPERTY, &request, sizeof request, nullptr, 0, nullptr,
                  nullptr);
  return camera;
}

void BM_GstRead(benchmark::State& state) {
  const int variant = static_cast<int>(state.range(0));
  const HANDLE camera = BenchOpen(variant == 1 ? BENCH_SOURCE_LIMITED : BENCH_SOURCE_FULL,
                                  variant == 2 ? CAMERA_FORMAT_RGB : CAMERA_FORMAT_YUV, state);
  if (camera == INVALID_HANDLE_VALUE) {
    return;
  }
  std::vector<BYTE> frame(BENCH_FRAME_BYTES);
  std::size_t empty = 0;
  for (auto _ : state) {
    DWORD returned = 0;
    DeviceIoControl(camera, IOCTL_CAMERA_READ_FRAME, nullptr, 0, frame.data(),
                    static_cast<DWORD>(frame.size()), &returned, nullptr);
    empty += returned == 0;
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["empty"] = static_cast<double>(empty);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BENCH_FRAME_BYTES));
  CloseHandle(camera);
  DeactivateCamera();
}
BENCHMARK(BM_GstRead)->Arg(0)->ArgName("full_yuv")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GstRead)->Arg(1)->ArgName("limited_yuv")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GstRead)->Arg(2)->ArgName("rgb")->Unit(benchmark::kMicrosecond);

void BM_Memcpy(benchmark::State& state) {
  std::vector<BYTE> from(BENCH_FRAME_BYTES, 7);
  std::vector<BYTE> to(BENCH_FRAME_BYTES);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BENCH_FRAME_BYTES));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

// Keeps each run's CPU time a read for the summary line.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations == 0 || run.aggregate_name.size()) {
        continue;
      }
      const double nanos = run.GetAdjustedCPUTime() * 1000.0;  // reported in microseconds
      const std::string name = run.benchmark_name();
      if (name.find("full_yuv") != std::string::npos) {
        cpuNanosPerRead[0] = nanos;
      }
      if (name.find("limited_yuv") != std::string::npos) {
        cpuNanosPerRead[1] = nanos;
      }
      if (name.find("rgb") != std::string::npos) {
        cpuNanosPerRead[2] = nanos;
      }
      if (name.find("Memcpy") != std::string::npos) {
        cpuNanosPerMemcpy = nanos;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (cpuNanosPerMemcpy > 0) {
    std::printf(
        "1280x1024 read from the GStreamer camera, CPU: full-range YUV %.0f us (%.1fx memcpy), "
        "limited-range YUV %.0f us (%.1fx), RGB %.0f us (%.1fx); memcpy %.0f us\n",
        cpuNanosPerRead[0] / 1000, cpuNanosPerRead[0] / cpuNanosPerMemcpy,
        cpuNanosPerRead[1] / 1000, cpuNanosPerRead[1] / cpuNanosPerMemcpy,
        cpuNanosPerRead[2] / 1000, cpuNanosPerRead[2] / cpuNanosPerMemcpy,
        cpuNanosPerMemcpy / 1000);
  }
  benchmark::Shutdown();
  return 0;
}
