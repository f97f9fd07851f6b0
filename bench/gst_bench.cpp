// A read of a 1280x1024 frame from the GStreamer camera against a memcpy of
// the same bytes: full-range YUY2 that needs no scaling (one copy from the
// sink's buffer), limited-range YUY2 (expanded while copied), and RGB
// (converted a row at a time). The figure is CPU time. Each is read from a
// source paced at 1000 frames a second, as a fast camera is, and from one
// that never holds a read back, against a plain memcpy and against a copy of
// a frame that another thread has just made, at the same pace: the read is
// one copy, and the second figure says how near it comes to that floor. Also: the frames a
// source makes for each frame read (from the frames' own numbers), and a
// stream's start to its first frame and its close, in wall time. Then a
// full-range read at 640x480, 1280x1024 and 3840x2160, each against a
// memcpy of its bytes. Ends with summary lines.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <camera_core/camera_drivers.h>
#include <camera_protocol.h>
#include <gst_camera/gst_camera.h>
#include <platform.h>
#include <platform_seams.h>

#include "bench_frame_reads.h"

#include "gst_camera/gst_stream.h"

namespace {

constexpr DWORD BENCH_WIDTH = 1280;
constexpr DWORD BENCH_HEIGHT = 1024;
constexpr std::size_t BENCH_FRAME_BYTES = std::size_t{BENCH_WIDTH} * BENCH_HEIGHT * 2;

// The source makes frames at the read's size, so nothing is scaled. `pace`
// is its frame rate: 1000, or one so high that the reads never wait.
std::string BenchSource(bool fullRange, bool paced) {
  return std::string(
             "videotestsrc pattern=smpte100 ! video/x-raw,format=YUY2,width=1280,"
             "height=1024,framerate=") +
         (paced ? "1000/1" : "20000/1") + (fullRange ? ",colorimetry=1:4:0:0" : "");
}

enum BenchKind { BENCH_FULL_YUV, BENCH_LIMITED_YUV, BENCH_RGB, BENCH_KINDS };

double cpuNanosPerRead[BENCH_KINDS][2];  // [kind][paced]
double cpuNanosPerMemcpy;
double cpuNanosPerFreshCopy[2];  // [paced]
double madePerRead[2];
double startMs;
double closeMs;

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
  const auto kind = static_cast<BenchKind>(state.range(0));
  const bool paced = state.range(1) == 1;
  const HANDLE camera = BenchOpen(BenchSource(kind != BENCH_LIMITED_YUV, paced),
                                  kind == BENCH_RGB ? CAMERA_FORMAT_RGB : CAMERA_FORMAT_YUV, state);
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
// kind: 0 full-range YUV, 1 limited-range YUV, 2 RGB.
BENCHMARK(BM_GstRead)
    ->ArgsProduct({{BENCH_FULL_YUV, BENCH_LIMITED_YUV, BENCH_RGB}, {0, 1}})
    ->ArgNames({"kind", "paced"})
    ->Unit(benchmark::kMicrosecond);

std::unique_ptr<gst_camera::GstStream> BenchStream(const std::string& description,
                                                   benchmark::State& state,
                                                   std::uint32_t width = 320,
                                                   std::uint32_t height = 240) {
  std::string error;
  gst_camera::StreamSetup setup;
  setup.source = description;
  setup.decode = gst_camera::StreamDecode::WhenNotRaw;
  setup.shownSource = description;
  setup.width = width;
  setup.height = height;
  std::unique_ptr<gst_camera::GstStream> stream;
  if (InitializeGstreamer(&error)) {
    stream = gst_camera::GstStream::Start(setup, nullptr, &error);
  }
  if (!stream) {
    state.SkipWithError(error.c_str());
  }
  return stream;
}

// The sizes a read is timed at, each against a memcpy of its bytes: the
// fixed cost of a read shows at the smallest, and whether its cost per byte
// holds once the frame outgrows the caches at the largest.
constexpr std::array<std::array<std::uint32_t, 2>, 3> BENCH_SIZES = {
    {{640, 480}, {1280, 1024}, {3840, 2160}}};
double cpuNanosPerSizedRead[BENCH_SIZES.size()];
double cpuNanosPerSizedMemcpy[BENCH_SIZES.size()];
double cpuNanosPerSizedFreshCopy[BENCH_SIZES.size()];

std::size_t SizedBytes(std::size_t size) {
  return std::size_t{BENCH_SIZES[size][0]} * BENCH_SIZES[size][1] * 2;
}

// A full-range YUY2 read at the source's own size, straight from the
// stream (the camera device keeps to 1280x1024 at most): one copy out of
// the sink's buffer, from a source that is not live. The sink holds such a
// source's frames to their times, so the caps' rate is one no read keeps up
// with: at 20000 frames a second a 640x480 read would wait on the clock.
void BM_GstReadSized(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::uint32_t width = BENCH_SIZES[size][0];
  const std::uint32_t height = BENCH_SIZES[size][1];
  auto stream = BenchStream(
      "videotestsrc pattern=smpte100 ! video/x-raw,format=YUY2,width=" + std::to_string(width) +
          ",height=" + std::to_string(height) + ",framerate=1000000/1,colorimetry=1:4:0:0",
      state, width, height);
  if (!stream) {
    return;
  }
  std::vector<std::uint8_t> frame(SizedBytes(size));
  std::size_t empty = 0;
  for (auto _ : state) {
    empty += stream->ReadNewest(width, height, CAMERA_FORMAT_YUV, frame.data(),
                                std::chrono::milliseconds(1000), nullptr) == 0;
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["empty"] = static_cast<double>(empty);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_GstReadSized)->DenseRange(0, 2)->ArgName("size")->Unit(benchmark::kMicrosecond);

void BM_MemcpySized(benchmark::State& state) {
  bench::TimeMemcpy(state, SizedBytes(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_MemcpySized)->DenseRange(0, 2)->ArgName("size")->Unit(benchmark::kMicrosecond);

// Source frames made per frame read: the span of the frames' numbers over
// the reads. A source that is not live is pulled by the reads (1.0 however
// fast it could go); a live one at 1000 fps outruns them and its frames in
// between are skipped.
void BM_GstFramesMadePerRead(benchmark::State& state) {
  const bool live = state.range(0) == 1;
  auto stream = BenchStream(std::string("videotestsrc is-live=") + (live ? "true" : "false") +
                                " ! video/x-raw,width=320,height=240,framerate=1000/1",
                            state);
  if (!stream) {
    return;
  }
  std::vector<std::uint8_t> frame(320 * 240 * 2);
  camera_core::FrameStamp first;
  camera_core::FrameStamp last;
  std::int64_t reads = 0;
  for (auto _ : state) {
    camera_core::FrameStamp stamp;
    if (stream->ReadNewest(320, 240, CAMERA_FORMAT_RGB, frame.data(),
                           std::chrono::milliseconds(1000), &stamp) > 0) {
      (reads == 0 ? first : last) = stamp;
      ++reads;
    }
  }
  const double made = reads > 1 ? static_cast<double>(last.sequence - first.sequence + 1) : 0;
  const double perRead = reads > 1 ? made / static_cast<double>(reads) : 0;
  state.counters["made_per_read"] = perRead;
  madePerRead[live ? 1 : 0] = perRead;
}
BENCHMARK(BM_GstFramesMadePerRead)->Arg(0)->ArgName("live")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GstFramesMadePerRead)->Arg(1)->ArgName("live")->Unit(benchmark::kMicrosecond);

// Start to the first frame read, then the close, in wall time: compare
// `gst-launch-1.0 videotestsrc num-buffers=1 ! fakesink` under time.
void BM_GstStartAndClose(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  std::vector<std::uint8_t> frame(320 * 240 * 2);
  double startTotal = 0;
  double closeTotal = 0;
  for (auto _ : state) {
    const Clock::time_point begin = Clock::now();
    auto stream = BenchStream("videotestsrc", state);
    if (!stream) {
      return;
    }
    camera_core::FrameStamp stamp;
    stream->ReadNewest(320, 240, CAMERA_FORMAT_YUV, frame.data(), std::chrono::milliseconds(1000),
                       &stamp);
    const Clock::time_point firstFrame = Clock::now();
    stream.reset();
    const Clock::time_point closed = Clock::now();
    startTotal += std::chrono::duration<double, std::milli>(firstFrame - begin).count();
    closeTotal += std::chrono::duration<double, std::milli>(closed - firstFrame).count();
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["start_ms"] = startTotal / runs;
  state.counters["close_ms"] = closeTotal / runs;
  startMs = startTotal / runs;
  closeMs = closeTotal / runs;
}
BENCHMARK(BM_GstStartAndClose)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) { bench::TimeMemcpy(state, BENCH_FRAME_BYTES); }
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

// The floor for any source's read: a copy of a frame that another thread
// has just made, as every source's frame is made. A maker thread writes
// each frame into one of three buffers (a source's pool), one frame ahead of
// the reader at most; paced, one a millisecond, as the paced source above.
// This thread waits for each and copies it out. Its frame comes from the
// other core's cache or from memory, not from this core's as in the memcpy
// above; on a shared server that costs two to eight times as much, and the
// first copy after a wait more still.
void CopyOfFreshFrame(benchmark::State& state, bool paced, std::size_t bytes) {
  std::vector<BYTE> pattern(bytes, 7);
  std::array<std::vector<BYTE>, 3> pool;
  for (std::vector<BYTE>& buffer : pool) {
    buffer.assign(bytes, 0);
  }
  std::vector<BYTE> to(bytes);
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t made = 0;   // frames written
  std::uint64_t taken = 0;  // frames the reader has taken
  bool stop = false;
  std::thread maker([&] {
    auto due = std::chrono::steady_clock::now();
    for (std::uint64_t next = 0;; ++next) {
      if (paced) {
        due += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(due);
      }
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || made <= taken; });
        if (stop) {
          return;
        }
      }
      std::memcpy(pool[next % pool.size()].data(), pattern.data(), pattern.size());
      std::lock_guard lock(mutex);
      made = next + 1;
      changed.notify_all();
    }
  });
  for (auto _ : state) {
    std::uint64_t frame = 0;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return made > taken; });
      frame = taken++;
      changed.notify_all();
    }
    std::memcpy(to.data(), pool[frame % pool.size()].data(), to.size());
    benchmark::DoNotOptimize(to.data());
  }
  {
    std::lock_guard lock(mutex);
    stop = true;
    changed.notify_all();
  }
  maker.join();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
void BM_CopyOfFreshFrame(benchmark::State& state) {
  CopyOfFreshFrame(state, state.range(0) == 1, BENCH_FRAME_BYTES);
}
BENCHMARK(BM_CopyOfFreshFrame)->DenseRange(0, 1)->ArgName("paced")->Unit(benchmark::kMicrosecond);
// Unpaced, at each of the sized reads' sizes: how much of a read's cost per
// byte any copy of a frame another core has just made pays as well.
void BM_CopyOfFreshFrameSized(benchmark::State& state) {
  CopyOfFreshFrame(state, false, SizedBytes(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_CopyOfFreshFrameSized)
    ->DenseRange(0, 2)
    ->ArgName("size")
    ->Unit(benchmark::kMicrosecond);

// Keeps each run's CPU time for the summary lines.
void KeepForSummary(const std::string& name, double nanos) {
  const int paced = bench::NameArgument(name, "paced");
  if (name.rfind("BM_GstRead/", 0) == 0) {
    const int kind = bench::NameArgument(name, "kind");
    if (kind >= 0 && kind < BENCH_KINDS && paced >= 0) {
      cpuNanosPerRead[kind][paced == 1 ? 1 : 0] = nanos;
    }
  } else if (const int size = bench::NameArgument(name, "size");
             size >= 0 && size < static_cast<int>(BENCH_SIZES.size())) {
    if (name.rfind("BM_GstReadSized/", 0) == 0) {
      cpuNanosPerSizedRead[size] = nanos;
    } else if (name.rfind("BM_MemcpySized/", 0) == 0) {
      cpuNanosPerSizedMemcpy[size] = nanos;
    } else {
      cpuNanosPerSizedFreshCopy[size] = nanos;
    }
  } else if (name.rfind("BM_Memcpy", 0) == 0) {
    cpuNanosPerMemcpy = nanos;
  } else if (name.rfind("BM_CopyOfFreshFrame/", 0) == 0 && paced >= 0) {
    cpuNanosPerFreshCopy[paced == 1 ? 1 : 0] = nanos;
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::SummaryReporter reporter(KeepForSummary);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const char* paces[2] = {"unpaced", "paced at 1000 fps"};
  for (int paced = 0; paced < 2; ++paced) {
    const double fresh = cpuNanosPerFreshCopy[paced];
    if (cpuNanosPerMemcpy <= 0 || fresh <= 0) {
      continue;
    }
    const auto kindText = [&](BenchKind kind) {
      const double nanos = cpuNanosPerRead[kind][paced];
      char text[64];
      std::snprintf(text, sizeof text, "%.0f us (%.1fx, %.1fx)", nanos / 1000,
                    nanos / cpuNanosPerMemcpy, nanos / fresh);
      return std::string(text);
    };
    std::printf(
        "1280x1024 read from the GStreamer camera, %s, CPU (x memcpy %.0f us, x a copy of a "
        "frame another thread just made %.0f us): full-range YUV %s, limited-range YUV %s, RGB "
        "%s\n",
        paces[paced], cpuNanosPerMemcpy / 1000, fresh / 1000, kindText(BENCH_FULL_YUV).c_str(),
        kindText(BENCH_LIMITED_YUV).c_str(), kindText(BENCH_RGB).c_str());
  }
  if (cpuNanosPerSizedRead[0] > 0 && cpuNanosPerSizedRead[1] > 0 && cpuNanosPerSizedRead[2] > 0) {
    std::printf(
        "full-range YUV read from the stream, CPU (memcpy of the same bytes, a copy of a frame "
        "another thread just made):");
    for (std::size_t size = 0; size < BENCH_SIZES.size(); ++size) {
      std::printf(" %ux%u %.0f us (%.0f us, %.0f us)%s", BENCH_SIZES[size][0], BENCH_SIZES[size][1],
                  cpuNanosPerSizedRead[size] / 1000, cpuNanosPerSizedMemcpy[size] / 1000,
                  cpuNanosPerSizedFreshCopy[size] / 1000, size + 1 < BENCH_SIZES.size() ? "," : "");
    }
    // Cost a byte at 3840x2160 over that at 1280x1024.
    const auto growth = [](const double* nanos) {
      return (nanos[2] / static_cast<double>(SizedBytes(2))) /
             (nanos[1] / static_cast<double>(SizedBytes(1)));
    };
    std::printf(
        "; a byte at 3840x2160 against 1280x1024: read %.2fx, memcpy %.2fx, fresh copy %.2fx; a "
        "640x480 read beyond its memcpy %.1f us, beyond the fresh copy %.1f us\n",
        growth(cpuNanosPerSizedRead), growth(cpuNanosPerSizedMemcpy),
        growth(cpuNanosPerSizedFreshCopy),
        (cpuNanosPerSizedRead[0] - cpuNanosPerSizedMemcpy[0]) / 1000,
        (cpuNanosPerSizedRead[0] - cpuNanosPerSizedFreshCopy[0]) / 1000);
  }
  if (startMs > 0) {
    std::printf(
        "source frames made per frame read: not live %.2f, live at 1000 fps %.2f; start to first "
        "frame %.1f ms, close %.1f ms\n",
        madePerRead[0], madePerRead[1], startMs, closeMs);
  }
  benchmark::Shutdown();
  return 0;
}
