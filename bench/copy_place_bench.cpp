// Where a fresh frame's copy costs least, at 1280x1024 and 3840x2160: a
// maker thread writes each frame into one of three buffers (a source's
// pool), as a source does, and the frame is copied into the reader's one
// buffer either by the reader once it has the frame (as a read does today)
// or by the maker at once, while the frame it has just written is still in
// its caches (as a sink's streaming thread could, handing the frame to a
// read waiting with its buffer); against no copy at all. CPU time of the
// whole process, since the copy moves between threads: each copy's cost is
// its run less the run without a copy. Ends with a summary line: the copies'
// cost per byte at 3840x2160 against 1280x1024, beside memcpy's.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_frame_reads.h"

namespace {

constexpr std::array<std::size_t, 2> PLACE_BYTES = {std::size_t{1280} * 1024 * 2,
                                                    std::size_t{3840} * 2160 * 2};

enum CopyPlace { COPY_NONE, COPY_BY_READER, COPY_BY_MAKER, COPY_PLACES };

double cpuNanos[COPY_PLACES][PLACE_BYTES.size()];
double memcpyNanos[PLACE_BYTES.size()];

void BM_CopyPlace(benchmark::State& state) {
  const auto place = static_cast<CopyPlace>(state.range(0));
  const std::size_t bytes = PLACE_BYTES[static_cast<std::size_t>(state.range(1))];
  std::array<std::vector<std::uint8_t>, 3> pool;
  for (std::vector<std::uint8_t>& buffer : pool) {
    buffer.assign(bytes, 0);
  }
  std::vector<std::uint8_t> to(bytes, 1);
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t made = 0;   // frames written (and, by the maker, copied)
  std::uint64_t taken = 0;  // frames the reader has taken
  bool stop = false;
  std::thread maker([&] {
    for (std::uint64_t next = 0;; ++next) {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || made <= taken; });
        if (stop) {
          return;
        }
      }
      std::vector<std::uint8_t>& frame = pool[next % pool.size()];
      std::memset(frame.data(), static_cast<int>(next & 0xFF), frame.size());
      if (place == COPY_BY_MAKER) {
        std::memcpy(to.data(), frame.data(), frame.size());
      }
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
    if (place == COPY_BY_READER) {
      std::memcpy(to.data(), pool[frame % pool.size()].data(), to.size());
    }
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
BENCHMARK(BM_CopyPlace)
    ->ArgsProduct({{COPY_NONE, COPY_BY_READER, COPY_BY_MAKER}, {0, 1}})
    ->ArgNames({"place", "size"})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

void BM_MemcpyPlaced(benchmark::State& state) {
  bench::TimeMemcpy(state, PLACE_BYTES[static_cast<std::size_t>(state.range(0))]);
}
BENCHMARK(BM_MemcpyPlaced)->DenseRange(0, 1)->ArgName("size")->Unit(benchmark::kMicrosecond);

void KeepForSummary(const std::string& name, double nanos) {
  const int size = bench::NameArgument(name, "size");
  if (size < 0 || size >= static_cast<int>(PLACE_BYTES.size())) {
    return;
  }
  if (const int place = bench::NameArgument(name, "place"); place >= 0 && place < COPY_PLACES) {
    cpuNanos[place][size] = nanos;
  } else if (name.rfind("BM_MemcpyPlaced/", 0) == 0) {
    memcpyNanos[size] = nanos;
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::SummaryReporter reporter(KeepForSummary);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto copyNanos = [](CopyPlace place, std::size_t size) {
    return cpuNanos[place][size] - cpuNanos[COPY_NONE][size];
  };
  // Cost a byte at 3840x2160 over that at 1280x1024.
  const auto growth = [](double small, double large) {
    return (large / static_cast<double>(PLACE_BYTES[1])) /
           (small / static_cast<double>(PLACE_BYTES[0]));
  };
  if (cpuNanos[COPY_NONE][0] > 0 && cpuNanos[COPY_NONE][1] > 0 && memcpyNanos[0] > 0 &&
      memcpyNanos[1] > 0) {
    std::printf(
        "a fresh frame's copy, CPU beyond making it, 1280x1024 / 3840x2160: by the reader %.0f / "
        "%.0f us (a byte %.2fx), by the maker at once %.0f / %.0f us (%.2fx); memcpy %.0f / %.0f "
        "us (%.2fx)\n",
        copyNanos(COPY_BY_READER, 0) / 1000, copyNanos(COPY_BY_READER, 1) / 1000,
        growth(copyNanos(COPY_BY_READER, 0), copyNanos(COPY_BY_READER, 1)),
        copyNanos(COPY_BY_MAKER, 0) / 1000, copyNanos(COPY_BY_MAKER, 1) / 1000,
        growth(copyNanos(COPY_BY_MAKER, 0), copyNanos(COPY_BY_MAKER, 1)), memcpyNanos[0] / 1000,
        memcpyNanos[1] / 1000, growth(memcpyNanos[0], memcpyNanos[1]));
  }
  benchmark::Shutdown();
  return 0;
}
