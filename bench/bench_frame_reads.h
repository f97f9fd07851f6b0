// What the read benchmarks share: the memcpy of a frame they are measured
// against, and the run of each benchmark that their summary lines take.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bench {

// A memcpy of `bytes` between two buffers that this thread keeps in its cache.
inline void TimeMemcpy(benchmark::State& state, std::size_t bytes) {
  std::vector<std::uint8_t> from(bytes, 7);
  std::vector<std::uint8_t> to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}

// A run's CPU time in nanoseconds (for benchmarks reported in microseconds)
// when a summary line takes it: a single run, or the median when runs are
// repeated, which is reported after the runs and so has the last word.
inline bool SummaryNanos(const benchmark::BenchmarkReporter::Run& run, double* nanos) {
  using Run = benchmark::BenchmarkReporter::Run;
  const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
  if (run.iterations == 0 || run.error_occurred || (run.run_type == Run::RT_Aggregate && !median)) {
    return false;
  }
  *nanos = run.GetAdjustedCPUTime() * 1000.0;
  return true;
}

}  // namespace bench
