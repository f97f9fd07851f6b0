// A read of a 1280x1024 frame from the sources that are not GStreamer
// against a memcpy of the same bytes, in one run: the simulated camera
// unpaced, and a raw file of whole frames (full and limited range) and of
// bytes with no frame size. The raw file sits in the page cache, as a file
// replayed in a loop does after its first pass, so a read is the kernel's
// copy out of the cache and the driver's own (into a frame of its own first,
// so that a file cut short mid-frame leaves the tool's frame as it was), and
// the pread alone is timed beside them. Ends with one summary line.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <camera_core/camera_drivers.h>
#include <camera_protocol.h>
#include <platform.h>
#include <platform_seams.h>

#include "bench_frame_reads.h"

namespace {

constexpr DWORD BENCH_WIDTH = 1280;
constexpr DWORD BENCH_HEIGHT = 1024;
constexpr std::size_t BENCH_FRAME_BYTES = std::size_t{BENCH_WIDTH} * BENCH_HEIGHT * 2;
constexpr int BENCH_FILE_FRAMES = 4;

enum BenchSource { BENCH_SIM, BENCH_RAW_FULL, BENCH_RAW_LIMITED, BENCH_RAW_BYTES, BENCH_SOURCES };
const char* const BENCH_SOURCE_NAMES[BENCH_SOURCES] = {"sim", "raw frames, full range",
                                                       "raw frames, limited range", "raw bytes"};

double cpuNanosPerRead[BENCH_SOURCES];
double cpuNanosPerMemcpy;
double cpuNanosPerPread;

// A file of a few frames in the page cache, removed with the program.
class BenchFile {
 public:
  BenchFile() {
    const char* folder = std::getenv("TMPDIR");
    path_ = std::string(folder ? folder : "/tmp") + "/csi_source_bench_XXXXXX";
    const int file = ::mkstemp(path_.data());
    if (file < 0) {
      path_.clear();
      return;
    }
    std::vector<std::uint8_t> frame(BENCH_FRAME_BYTES);
    for (std::size_t at = 0; at < frame.size(); ++at) {
      frame[at] = static_cast<std::uint8_t>(16 + at % 200);
    }
    bool written = true;
    for (int index = 0; index < BENCH_FILE_FRAMES && written; ++index) {
      written = ::write(file, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size());
    }
    ::close(file);
    if (!written) {
      ::unlink(path_.c_str());
      path_.clear();
    }
  }
  ~BenchFile() {
    if (!path_.empty()) {
      ::unlink(path_.c_str());
    }
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

BenchFile& File() {
  static BenchFile file;
  return file;
}

bool BenchActivate(BenchSource source, std::string* error) {
  if (source == BENCH_SIM) {
    SimCameraOptions options;
    options.framesPerSecond = 0;
    return ActivateSimCamera(options, error);
  }
  if (File().Path().empty()) {
    *error = "cannot write the raw file in TMPDIR or /tmp";
    return false;
  }
  RawCameraOptions options{File().Path()};
  if (source != BENCH_RAW_BYTES) {
    options.width = BENCH_WIDTH;
    options.height = BENCH_HEIGHT;
    options.limitedRange = source == BENCH_RAW_LIMITED;
  }
  return ActivateRawCamera(options, error);
}

void BM_SourceRead(benchmark::State& state) {
  const auto source = static_cast<BenchSource>(state.range(0));
  platform::ResetPlatform();
  std::string error;
  if (!BenchActivate(source, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const HANDLE camera = CreateFileW(CAMERA_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  CameraPropertyRequest size{sizeof size, CAMERA_PROP_RESOLUTION, BENCH_WIDTH, BENCH_HEIGHT};
  DeviceIoControl(camera, IOCTL_CAMERA_SET_PROPERTY, &size, sizeof size, nullptr, 0, nullptr,
                  nullptr);
  std::vector<BYTE> frame(BENCH_FRAME_BYTES);
  std::size_t empty = 0;
  for (auto _ : state) {
    DWORD returned = 0;
    DeviceIoControl(camera, IOCTL_CAMERA_READ_FRAME, nullptr, 0, frame.data(),
                    static_cast<DWORD>(frame.size()), &returned, nullptr);
    empty += returned != BENCH_FRAME_BYTES;
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["empty"] = static_cast<double>(empty);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BENCH_FRAME_BYTES));
  CloseHandle(camera);
  DeactivateCamera();
}
BENCHMARK(BM_SourceRead)
    ->DenseRange(BENCH_SIM, BENCH_RAW_BYTES)
    ->ArgName("source")
    ->Unit(benchmark::kMicrosecond);

void BM_Memcpy(benchmark::State& state) { bench::TimeMemcpy(state, BENCH_FRAME_BYTES); }
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

// The kernel's copy alone: each frame of the raw file in turn, read with
// one pread, as the raw camera reads it before its own copy or expansion.
void BM_Pread(benchmark::State& state) {
  const int file = File().Path().empty() ? -1 : ::open(File().Path().c_str(), O_RDONLY);
  if (file < 0) {
    state.SkipWithError("cannot open the raw file");
    return;
  }
  std::vector<BYTE> frame(BENCH_FRAME_BYTES);
  std::int64_t index = 0;
  for (auto _ : state) {
    const off_t at = static_cast<off_t>((index++ % BENCH_FILE_FRAMES) * BENCH_FRAME_BYTES);
    benchmark::DoNotOptimize(::pread(file, frame.data(), frame.size(), at));
  }
  ::close(file);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BENCH_FRAME_BYTES));
}
BENCHMARK(BM_Pread)->Unit(benchmark::kMicrosecond);

// Keeps each read's CPU time for the summary line.
void KeepForSummary(const std::string& name, double nanos) {
  const int source = bench::NameArgument(name, "source");
  if (name.rfind("BM_SourceRead/", 0) == 0) {
    if (source >= 0 && source < BENCH_SOURCES) {
      cpuNanosPerRead[source] = nanos;
    }
  } else if (name.rfind("BM_Memcpy", 0) == 0) {
    cpuNanosPerMemcpy = nanos;
  } else if (name.rfind("BM_Pread", 0) == 0) {
    cpuNanosPerPread = nanos;
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::SummaryReporter reporter(KeepForSummary);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (cpuNanosPerMemcpy > 0) {
    std::printf("1280x1024 read, CPU, against memcpy (%.0f us):", cpuNanosPerMemcpy / 1000);
    for (int source = 0; source < BENCH_SOURCES; ++source) {
      std::printf("%s %s %.0f us (%.1fx)", source ? "," : "", BENCH_SOURCE_NAMES[source],
                  cpuNanosPerRead[source] / 1000, cpuNanosPerRead[source] / cpuNanosPerMemcpy);
    }
    std::printf("; a pread of a frame of the file alone %.0f us (%.1fx)\n", cpuNanosPerPread / 1000,
                cpuNanosPerPread / cpuNanosPerMemcpy);
  }
  benchmark::Shutdown();
  return 0;
}
