// What the read benchmarks share: the memcpy of a frame they are measured
// against, and the report that keeps each benchmark's run for their summary
// lines.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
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

// The number after "label:" in a benchmark's name (the value of one of its
// arguments, "BM_GstRead/kind:2/paced:1"), or -1 when it has none.
inline int NameArgument(const std::string& name, const std::string& label) {
  const std::size_t at = name.find("/" + label + ":");
  return at == std::string::npos ? -1 : std::atoi(name.c_str() + at + label.size() + 2);
}

// The console's report, with each benchmark's summary run handed on to
// `keep` by name and CPU time, for the program's closing line.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  using Keep = std::function<void(const std::string& name, double cpuNanos)>;
  explicit SummaryReporter(Keep keep) : keep_(std::move(keep)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      double nanos = 0;
      if (SummaryNanos(run, &nanos)) {
        keep_(run.benchmark_name(), nanos);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  Keep keep_;
};

}  // namespace bench
