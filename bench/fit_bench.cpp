// Benchmarks of the drivers' frame fit at 1280x1024 against a memcpy of the
// same bytes in the same run: each limited-range expansion kernel, each
// ARGB to 5-5-5 packing kernel, and the deliveries a read makes from a YUY2 picture of
// the frame's size (full-range YUV, limited-range YUV, RGB), with the RGB
// delivery made the old way, a whole frame at each step, for comparison, and
// from a BGRx picture of the frame's size (YUV, RGB), a row at a time and
// through whole-picture planes. Ends with one summary line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <camera_protocol.h>
#include <cpu_variants.h>
#include <pixels/frame_fit.h>
#include <pixels/range_expand.h>
#include <pixels/rgb_pack.h>
#include <pixels/yuyv_rgb.h>

namespace {

constexpr std::uint32_t FIT_WIDTH = 1280;
constexpr std::uint32_t FIT_HEIGHT = 1024;
constexpr std::size_t FIT_FRAME_BYTES = std::size_t{FIT_WIDTH} * FIT_HEIGHT * 2;
// The picture holds enough random bytes for a BGRx picture of the frame's
// size; a YUY2 picture is its first half.
constexpr std::size_t FIT_PICTURE_BYTES = FIT_FRAME_BYTES * 2;

// Two heap blocks made before any benchmark runs, so they sit at one offset
// within their pages whatever order the benchmarks run in (see frame_bench).
class FitBuffers {
 public:
  FitBuffers()
      : picture_(static_cast<std::uint8_t*>(std::malloc(FIT_PICTURE_BYTES))),
        frame_(static_cast<std::uint8_t*>(std::calloc(1, FIT_FRAME_BYTES))) {
    std::mt19937 generator(20240607);
    for (std::size_t at = 0; at < FIT_PICTURE_BYTES; ++at) {
      picture_[at] = static_cast<std::uint8_t>(generator());
    }
    std::memset(frame_, 0, FIT_FRAME_BYTES);
  }
  ~FitBuffers() {
    std::free(picture_);
    std::free(frame_);
  }
  FitBuffers(const FitBuffers&) = delete;
  FitBuffers& operator=(const FitBuffers&) = delete;
  const std::uint8_t* Picture() const { return picture_; }
  std::uint8_t* Frame() { return frame_; }

 private:
  std::uint8_t* picture_;
  std::uint8_t* frame_;
};

FitBuffers& Buffers() {
  static FitBuffers buffers;
  return buffers;
}

void CountFrames(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FIT_FRAME_BYTES));
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Memcpy(benchmark::State& state) {
  FitBuffers& buffers = Buffers();
  for (auto _ : state) {
    std::memcpy(buffers.Frame(), buffers.Picture(), FIT_FRAME_BYTES);
    benchmark::ClobberMemory();
  }
  CountFrames(state);
}

void BM_ExpandLimited(benchmark::State& state, pixels::RangeExpandFunction expand) {
  FitBuffers& buffers = Buffers();
  for (auto _ : state) {
    expand(buffers.Picture(), buffers.Frame(), FIT_FRAME_BYTES);
    benchmark::ClobberMemory();
  }
  CountFrames(state);
}

// ARGB in the first-level cache, as the row path has it: one row packed
// over and over, counted as frames' worth of rows.
void BM_PackRgb(benchmark::State& state, pixels::RgbPackFunction pack) {
  FitBuffers& buffers = Buffers();
  for (auto _ : state) {
    for (std::uint32_t row = 0; row < FIT_HEIGHT; ++row) {
      pack(buffers.Picture(), buffers.Frame() + std::size_t{row} * FIT_WIDTH * 2, FIT_WIDTH);
    }
    benchmark::ClobberMemory();
  }
  CountFrames(state);
}

// A read's delivery from a picture of the frame's size: 0 full-range YUV,
// 1 limited-range YUV, 2 RGB from full range, 3 RGB from limited range.
void BM_Deliver(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const bool limited = kind == 1 || kind == 3;
  const std::uint32_t format = kind >= 2 ? CAMERA_FORMAT_RGB : CAMERA_FORMAT_YUV;
  FitBuffers& buffers = Buffers();
  const pixels::YuyvPicture picture{buffers.Picture(), FIT_WIDTH, FIT_HEIGHT, limited};
  for (auto _ : state) {
    pixels::FitYuyvPicture(picture, FIT_WIDTH, FIT_HEIGHT, format, buffers.Frame());
    benchmark::ClobberMemory();
  }
  CountFrames(state);
}

// A read's delivery from a BGRx picture of the frame's size, in the format
// given as the argument: a row at a time as a read makes it, or through the
// whole-picture planes it was made in before.
using FitBgrxFunction = void (*)(const pixels::BgrxPicture&, std::uint32_t, std::uint32_t,
                                 std::uint32_t, std::uint8_t*);
void BM_DeliverBgrx(benchmark::State& state, FitBgrxFunction fit) {
  const auto format = static_cast<std::uint32_t>(state.range(0));
  FitBuffers& buffers = Buffers();
  const pixels::BgrxPicture picture{buffers.Picture(), FIT_WIDTH, FIT_HEIGHT,
                                    std::size_t{FIT_WIDTH} * 4};
  for (auto _ : state) {
    fit(picture, FIT_WIDTH, FIT_HEIGHT, format, buffers.Frame());
    benchmark::ClobberMemory();
  }
  CountFrames(state);
}

// The RGB delivery as it was made before: planes, ARGB and 5-5-5 each over
// the whole frame, through two frame-sized scratch buffers, then a scalar swap.
void BM_DeliverRgbWholeFrames(benchmark::State& state) {
  FitBuffers& buffers = Buffers();
  const int width = FIT_WIDTH;
  const int height = FIT_HEIGHT;
  std::vector<std::uint8_t> planes(FIT_FRAME_BYTES);
  std::vector<std::uint8_t> argb(FIT_FRAME_BYTES * 2);
  std::uint8_t* y = planes.data();
  std::uint8_t* u = y + std::size_t(width) * height;
  std::uint8_t* v = u + std::size_t(width) * height / 2;
  for (auto _ : state) {
    libyuv::YUY2ToI422(buffers.Picture(), width * 2, y, width, u, width / 2, v, width / 2, width,
                       height);
    libyuv::I422ToARGBMatrix(y, width, u, width / 2, v, width / 2, argb.data(), width * 4,
                             &libyuv::kYuvJPEGConstants, width, height);
    std::uint8_t* out = buffers.Frame();
    libyuv::ARGBToARGB1555(argb.data(), width * 4, out, width * 2, width, height);
    for (std::size_t at = 0; at < FIT_FRAME_BYTES; at += 2) {
      const std::uint8_t low = out[at];
      out[at] = static_cast<std::uint8_t>(out[at + 1] & 0x7F);
      out[at + 1] = low;
    }
    benchmark::ClobberMemory();
  }
  CountFrames(state);
}

void RegisterBenchmarks() {
  benchmark::RegisterBenchmark("BM_Memcpy", BM_Memcpy)->Unit(benchmark::kMicrosecond);
  for (const pixels::RangeExpandVariant& variant : pixels::RANGE_EXPAND_VARIANTS) {
    if (CpuRunsVariant<&pixels::RangeExpandVariant::expand>(variant)) {
      benchmark::RegisterBenchmark((std::string("BM_ExpandLimited/") + variant.name).c_str(),
                                   BM_ExpandLimited, variant.expand)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  for (const pixels::RgbPackVariant& variant : pixels::RGB_PACK_VARIANTS) {
    if (CpuRunsVariant<&pixels::RgbPackVariant::pack>(variant)) {
      benchmark::RegisterBenchmark((std::string("BM_PackRgb/") + variant.name).c_str(), BM_PackRgb,
                                   variant.pack)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  const char* const deliveries[] = {"full_yuv", "limited_yuv", "rgb", "rgb_from_limited"};
  for (int kind = 0; kind < 4; ++kind) {
    benchmark::RegisterBenchmark((std::string("BM_Deliver/") + deliveries[kind]).c_str(),
                                 BM_Deliver)
        ->Arg(kind)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("BM_DeliverRgbWholeFrames", BM_DeliverRgbWholeFrames)
      ->Unit(benchmark::kMicrosecond);
  const struct {
    const char* name;
    FitBgrxFunction fit;
  } bgrxPaths[] = {{"BM_DeliverBgrx", pixels::FitBgrxPicture},
                   {"BM_DeliverBgrxThroughPlanes", pixels::FitBgrxPictureThroughPlanes}};
  for (const auto& path : bgrxPaths) {
    for (const std::uint32_t format : {CAMERA_FORMAT_YUV, CAMERA_FORMAT_RGB}) {
      benchmark::RegisterBenchmark(
          (std::string(path.name) + (format == CAMERA_FORMAT_YUV ? "/yuv" : "/rgb")).c_str(),
          BM_DeliverBgrx, path.fit)
          ->Arg(format)
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

// Prints what the console reporter prints and keeps each run's time (the
// median when runs are repeated) for the closing line.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((run.run_type == Run::RT_Aggregate && !median) || run.error_occurred) {
        continue;
      }
      const std::string& name = run.run_name.function_name;
      if (!median && seconds_.count(name) != 0) {
        continue;
      }
      seconds_[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const double memcpySeconds = Seconds("BM_Memcpy");
    if (memcpySeconds <= 0) {
      return;
    }
    std::printf("Frame fit %ux%u, x memcpy (%.1f us, %.2f GB/s):", FIT_WIDTH, FIT_HEIGHT,
                memcpySeconds * 1e6, FIT_FRAME_BYTES / memcpySeconds / 1e9);
    const struct {
      std::string benchmark;
      const char* label;
    } steps[] = {
        {"BM_Deliver/full_yuv", "full-range YUV"},
        {"BM_Deliver/limited_yuv", "limited-range YUV"},
        {"BM_Deliver/rgb", "RGB"},
        {"BM_Deliver/rgb_from_limited", "RGB from limited range"},
        {"BM_DeliverRgbWholeFrames", "RGB a whole frame a step"},
        {"BM_DeliverBgrx/yuv", "YUV from BGRx"},
        {"BM_DeliverBgrx/rgb", "RGB from BGRx"},
        {"BM_DeliverBgrxThroughPlanes/yuv", "YUV from BGRx through planes"},
        {"BM_DeliverBgrxThroughPlanes/rgb", "RGB from BGRx through planes"},
        {std::string("BM_ExpandLimited/") + pixels::PickRangeExpandVariant().name, "expansion"},
        {std::string("BM_PackRgb/") + pixels::PickRgbPackVariant().name, "5-5-5 packing"},
    };
    const char* separator = " ";
    for (const auto& step : steps) {
      const double seconds = Seconds(step.benchmark);
      if (seconds > 0) {
        std::printf("%s%s %.0f us %.2f", separator, step.label, seconds * 1e6,
                    seconds / memcpySeconds);
        separator = ", ";
      }
    }
    std::printf("; kernels: expansion %s, packing %s, YUY2 to RGB %s\n",
                pixels::PickRangeExpandVariant().name, pixels::PickRgbPackVariant().name,
                pixels::PickYuyvRgbVariant().name);
  }

 private:
  double Seconds(const std::string& name) const {
    const auto found = seconds_.find(name);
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
  Buffers();
  RegisterBenchmarks();
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
