// What the figures and the recording cost a frame: the counting of one read,
// the frame accounting of a stamped read and of its picture, and the timing
// of one picture on their own, a camera read with and without an observer
// installed (the latency probe's among them), and recording unpaced
// 1280x1024 frames, which reports how many frames the writer kept up with.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <camera_core/camera_core.h>
#include <camera_core/camera_drivers.h>
#include <camera_core/camera_figures.h>
#include <camera_core/frame_accounting.h>
#include <camera_protocol.h>
#include <gdi/picture_run.h>
#include <outputs/frame_recorder.h>
#include <platform.h>
#include <platform_seams.h>
#include <probe/flash_watch.h>

namespace {

struct Camera {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::vector<BYTE> buffer;
};

// An unpaced sim camera opened at width x height in YUV.
Camera OpenSim(int width, int height) {
  Camera camera;
  std::string error;
  if (!ActivateSimCamera({0, 0}, &error)) {
    return camera;
  }
  camera.handle = CreateFileW(CAMERA_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  CameraPropertyRequest size{sizeof(CameraPropertyRequest), CAMERA_PROP_RESOLUTION,
                             static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  DeviceIoControl(camera.handle, IOCTL_CAMERA_SET_PROPERTY, &size, sizeof size, nullptr, 0, nullptr,
                  nullptr);
  DeviceIoControl(camera.handle, IOCTL_CAMERA_APPLY, nullptr, 0, nullptr, 0, nullptr, nullptr);
  camera.buffer.assign(static_cast<std::size_t>(width) * height * 2, 0);
  return camera;
}

DWORD Read(Camera& camera) {
  DWORD returned = 0;
  DeviceIoControl(camera.handle, IOCTL_CAMERA_READ_FRAME, nullptr, 0, camera.buffer.data(),
                  static_cast<DWORD>(camera.buffer.size()), &returned, nullptr);
  return returned;
}

void Close(Camera& camera) {
  CloseHandle(camera.handle);
  DeactivateCamera();
}

// The counting a read pays, on its own.
void BM_CountOneRead(benchmark::State& state) {
  std::vector<std::uint8_t> frame(88 * 72 * 2);
  for (auto _ : state) {
    camera_core::NoteFrameRead(88, 72, CAMERA_FORMAT_YUV, frame.data(), frame.size(), {});
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(ReadCameraFigures());
}
BENCHMARK(BM_CountOneRead);

// The whole accounting of a numbered frame with a capture time: the gap
// check, the interval into its histogram, the last second and the series,
// and the frame held for its picture.
void BM_AccountOneStampedRead(benchmark::State& state) {
  ResetCameraFigures();
  std::vector<std::uint8_t> frame(88 * 72 * 2);
  camera_core::FrameStamp stamp;
  stamp.numbered = true;
  stamp.captureNs = 1'000'000'000;
  for (auto _ : state) {
    ++stamp.sequence;
    stamp.captureNs += 33'333'333;
    camera_core::NoteFrameRead(88, 72, CAMERA_FORMAT_YUV, frame.data(), frame.size(), stamp);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(ReadFrameAccounting());
  ResetCameraFigures();
}
BENCHMARK(BM_AccountOneStampedRead);

// A read and its picture's latency, as the viewer pays them a frame.
void BM_AccountReadAndPicture(benchmark::State& state) {
  ResetCameraFigures();
  std::vector<std::uint8_t> frame(88 * 72 * 2);
  camera_core::FrameStamp stamp;
  stamp.numbered = true;
  stamp.captureNs = 1'000'000'000;
  for (auto _ : state) {
    ++stamp.sequence;
    stamp.captureNs += 33'333'333;
    camera_core::NoteFrameRead(88, 72, CAMERA_FORMAT_YUV, frame.data(), frame.size(), stamp);
    NotePictureShown(stamp.captureNs + 12'000'000);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(ReadFrameAccounting());
  ResetCameraFigures();
}
BENCHMARK(BM_AccountReadAndPicture);

// The timing a picture pays, on its own (the picture count was there before),
// with the accounting's hook connected as a run connects it.
void BM_NotePictureTime(benchmark::State& state) {
  platform::SetPictureHook(state.range(0) != 0 ? &NotePictureShown : nullptr);
  for (auto _ : state) {
    platform::gdi::NotePictureTime();
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(platform::GetPresentedFrameRun());
  platform::SetPictureHook(nullptr);
}
BENCHMARK(BM_NotePictureTime)->ArgName("hooked")->Arg(0)->Arg(1);

// A whole camera read through the device, counting included.
void BM_SimRead(benchmark::State& state) {
  Camera camera = OpenSim(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(Read(camera));
  }
  Close(camera);
}
BENCHMARK(BM_SimRead)->Args({88, 72})->Args({1280, 1024});

class IdleObserver final : public DeliveredFrameObserver {
 public:
  void OnFrameDelivered(const DeliveredFrame& frame) noexcept override {
    benchmark::DoNotOptimize(frame.bytes);
  }
};

// The same read with an observer installed: what the hook itself costs.
void BM_SimReadObserved(benchmark::State& state) {
  Camera camera = OpenSim(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  IdleObserver observer;
  AddDeliveredFrameObserver(&observer);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Read(camera));
  }
  RemoveDeliveredFrameObserver(&observer);
  Close(camera);
}
BENCHMARK(BM_SimReadObserved)->Args({88, 72})->Args({1280, 1024});

// The read with the latency probe watching: the mean luma of each whole
// frame, summed on the reading thread, in each format.
void BM_SimReadProbed(benchmark::State& state) {
  Camera camera = OpenSim(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  CameraPropertyRequest format{sizeof(CameraPropertyRequest), CAMERA_PROP_FORMAT,
                               static_cast<std::uint32_t>(state.range(2)), 0};
  DeviceIoControl(camera.handle, IOCTL_CAMERA_SET_PROPERTY, &format, sizeof format, nullptr, 0,
                  nullptr, nullptr);
  DeviceIoControl(camera.handle, IOCTL_CAMERA_APPLY, nullptr, 0, nullptr, 0, nullptr, nullptr);
  launcher::FlashWatch watch({});
  AddDeliveredFrameObserver(&watch);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Read(camera));
    benchmark::DoNotOptimize(watch.Next(std::chrono::milliseconds(0)));
  }
  RemoveDeliveredFrameObserver(&watch);
  Close(camera);
}
BENCHMARK(BM_SimReadProbed)
    ->Args({88, 72, CAMERA_FORMAT_YUV})
    ->Args({1280, 1024, CAMERA_FORMAT_YUV})
    ->Args({1280, 1024, CAMERA_FORMAT_RGB});

// Recording as the unpaced sim delivers 1280x1024 frames: how many of them
// the writer kept up with (into CSI_RECORD_BENCH_DIR, default /tmp).
void BM_RecordUnpaced(benchmark::State& state) {
  const char* base = std::getenv("CSI_RECORD_BENCH_DIR");
  const std::string folder = std::string(base && *base ? base : "/tmp") + "/csi_record_bench_" +
                             std::to_string(::getpid());
  ::mkdir(folder.c_str(), 0700);
  Camera camera = OpenSim(1280, 1024);
  launcher::RecordSummary summary;
  {
    launcher::RecorderOptions options;
    options.report = [](const std::string&) {};  // the counters tell
    launcher::FrameRecorder recorder(folder + "/frame-#.yuv", options);
    AddDeliveredFrameObserver(&recorder);
    for (auto _ : state) {
      benchmark::DoNotOptimize(Read(camera));
    }
    // The queue's remainder is written once capture has ended.
    RemoveDeliveredFrameObserver(&recorder);
    summary = recorder.Finish();
  }
  Close(camera);
  const double delivered = static_cast<double>(summary.written + summary.notWritten);
  state.counters["written"] = static_cast<double>(summary.written);
  state.counters["not_written"] = static_cast<double>(summary.notWritten);
  state.counters["kept_pct"] =
      delivered > 0 ? 100.0 * static_cast<double>(summary.written) / delivered : 0;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') {
        std::remove((folder + "/" + entry->d_name).c_str());
      }
    }
    ::closedir(dir);
  }
  ::rmdir(folder.c_str());
}
// Bounded, so a run writes at most 300 x 2.5 MiB.
BENCHMARK(BM_RecordUnpaced)->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
