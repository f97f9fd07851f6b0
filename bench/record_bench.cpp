// Recording 1280x1024 YUV frames (2,621,440 bytes) against `dd bs=2621440`
// into the same folder, in one run: a dd-like loop of writes into one file;
// the recorder's own way per frame (create a part file, write, close,
// rename) with one writer and with several; and the recorder itself fed
// unpaced, with one writer thread and with several. Folder:
// CSI_RECORD_BENCH_DIR (default /dev/shm, a tmpfs). Each ends in frames a
// second (items_per_second) and bytes a second.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <camera_core/camera_figures.h>
#include <camera_protocol.h>
#include <outputs/frame_recorder.h>

namespace {

constexpr std::size_t FRAME_BYTES = 1280 * 1024 * 2;
// Files are removed every so many frames, so a run never holds more than
// this many frames of memory in a tmpfs.
constexpr int KEEP_FRAMES = 32;

std::string Folder(const char* what) {
  const char* base = std::getenv("CSI_RECORD_BENCH_DIR");
  const std::string folder = std::string(base && *base ? base : "/dev/shm") + "/csi_record_" +
                             what + "_" + std::to_string(::getpid());
  ::mkdir(folder.c_str(), 0700);
  return folder;
}

void Empty(const std::string& folder, bool remove) {
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') {
        ::unlink((folder + "/" + entry->d_name).c_str());
      }
    }
    ::closedir(dir);
  }
  if (remove) {
    ::rmdir(folder.c_str());
  }
}

const std::vector<std::uint8_t>& Frame() {
  static const std::vector<std::uint8_t> frame = [] {
    std::vector<std::uint8_t> bytes(FRAME_BYTES);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return bytes;
  }();
  return frame;
}

bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, bytes, size);
    if (done <= 0) {
      return false;
    }
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

void Finish(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(FRAME_BYTES));
}

// dd bs=2621440 of=FOLDER/file: one write per frame into one growing file,
// emptied every KEEP_FRAMES frames (its pages freed, as removing frames does).
void BM_DdLoop(benchmark::State& state) {
  const std::string folder = Folder("dd");
  const int fd = ::open((folder + "/dd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int frames = 0;
  for (auto _ : state) {
    if (!WriteAll(fd, Frame().data(), FRAME_BYTES)) {
      state.SkipWithError("write failed");
      break;
    }
    if (++frames % KEEP_FRAMES == 0) {
      state.PauseTiming();  // as the removal of frames is, below
      ::ftruncate(fd, 0);
      ::lseek(fd, 0, SEEK_SET);
      state.ResumeTiming();
    }
  }
  ::close(fd);
  Empty(folder, true);
  Finish(state);
}
BENCHMARK(BM_DdLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The recorder's syscalls per frame: open the part file, one write, close,
// rename; with state.threads() writers at once, each on its own frames.
void BM_PartFileWrites(benchmark::State& state) {
  static std::string folder;
  static std::atomic<int> next{0};
  if (state.thread_index() == 0) {
    folder = Folder("parts");
  }
  int frames = 0;
  for (auto _ : state) {
    const int number = next.fetch_add(1);
    const std::string name = folder + "/f-" + std::to_string(number % 4096) + ".yuv";
    const std::string part = name + ".part";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 || !WriteAll(fd, Frame().data(), FRAME_BYTES) || ::close(fd) != 0 ||
        ::rename(part.c_str(), name.c_str()) != 0) {
      state.SkipWithError("write failed");
      break;
    }
    // Each writer removes its own older frames, as a reader of the files would.
    if (++frames % KEEP_FRAMES == 0) {
      state.PauseTiming();
      for (int back = 0; back < KEEP_FRAMES * state.threads(); ++back) {
        ::unlink((folder + "/f-" + std::to_string((number + 4096 - back) % 4096) + ".yuv").c_str());
      }
      state.ResumeTiming();
    }
  }
  if (state.thread_index() == 0) {
    Empty(folder, true);
  }
  Finish(state);
}
BENCHMARK(BM_PartFileWrites)->Unit(benchmark::kMicrosecond)->UseRealTime()->ThreadRange(1, 4);

// The recorder itself, fed as an unpaced camera feeds it (each frame first
// copied out of a driver's buffer, as a read does): frames written a
// second, with Arg(0) writer threads. 4,000 frames offered, about a second;
// what is written stays in the folder until the end (a few GiB at most).
void BM_RecorderUnpaced(benchmark::State& state) {
  const std::string folder = Folder("recorder");
  launcher::RecorderOptions options;
  options.report = [](const std::string&) {};  // the counters tell
  options.writers = static_cast<int>(state.range(0));
  launcher::RecordSummary summary;
  const auto start = std::chrono::steady_clock::now();
  {
    launcher::FrameRecorder recorder(folder + "/frame-#.yuv", options);
    std::vector<std::uint8_t> read(FRAME_BYTES);
    const DeliveredFrame frame{read.data(), FRAME_BYTES, 1280, 1024, CAMERA_FORMAT_YUV, {}};
    for (auto _ : state) {
      std::memcpy(read.data(), Frame().data(), FRAME_BYTES);
      benchmark::DoNotOptimize(read.data());
      recorder.OnFrameDelivered(frame);
    }
    summary = recorder.Finish();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Empty(folder, true);
  state.counters["written"] = static_cast<double>(summary.written);
  state.counters["not_written"] = static_cast<double>(summary.notWritten);
  state.counters["written_per_s"] = static_cast<double>(summary.written) / seconds;
}
BENCHMARK(BM_RecorderUnpaced)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Iterations(4000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
