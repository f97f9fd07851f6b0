// The fixed-size stores of the frame accounting's timings: sums and
// extremes, the log-scaled histogram, the last-second ring and the run's
// series. Adding a sample is inline here, since it runs under the
// accounting's lock on every frame; reading them out is in
// frame_timing_store.cpp. Not thread-safe: the accounting guards them.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "frame_accounting.h"

namespace camera_core::frame_timing {

inline constexpr double US_PER_MS = 1000.0;
// The last second is ten slots of 100 ms; the ring holds a few more so the
// slot being filled never overwrites one still read.
inline constexpr std::int64_t WINDOW_SLOT_NS = 100'000'000;
inline constexpr std::size_t WINDOW_RING = 16;
// The first points of the series cover 2^23 ns (8.4 ms) each, finer than
// any camera's frame time, so a short run shows every frame; spans are
// powers of two so that a sample finds its point by a shift, not a division.
inline constexpr int SERIES_FIRST_SPAN_SHIFT = 23;
inline constexpr std::uint64_t TIMING_LONGEST_US = std::uint64_t{1} << 26;
// The series places a sample at most this far (13 days) after its first.
inline constexpr std::uint64_t SERIES_LONGEST_OFFSET_NS = std::uint64_t{1} << 50;

// Bucket i < 8 holds i microseconds; above, each doubling of microseconds
// is cut in eight equal buckets, by the three bits after the leading one.
inline int HistogramIndex(std::uint64_t us) {
  if (us < 8) {
    return static_cast<int>(us);
  }
  const int top = std::bit_width(us) - 1;  // 3 or more
  const int index = 8 + (top - 3) * 8 + static_cast<int>((us >> (top - 3)) & 7);
  return std::min(index, FRAME_HISTOGRAM_BUCKETS - 1);
}

// The upper bound of bucket i, in microseconds (exclusive).
std::uint64_t HistogramUpper(int index);

// Count, sums and extremes of a timing, in microseconds.
struct TimingSums {
  std::uint64_t count = 0;
  std::uint64_t sum = 0;
  std::uint64_t sumSquares = 0;
  std::uint64_t max = 0;

  void Add(std::uint64_t sample) {
    // A sample past 67 s (a source's clock that jumped) is held there, so the
    // sum of squares of any real run stays far from overflowing.
    const std::uint64_t us = std::min(sample, TIMING_LONGEST_US);
    ++count;
    sum += us;
    sumSquares += us * us;
    max = std::max(max, us);
  }
  void Merge(const TimingSums& other) {
    count += other.count;
    sum += other.sum;
    sumSquares += other.sumSquares;
    max = std::max(max, other.max);
  }
  FrameTiming Timing() const;
};

struct Histogram {
  std::array<std::uint64_t, FRAME_HISTOGRAM_BUCKETS> counts{};
  std::array<std::uint64_t, FRAME_HISTOGRAM_BUCKETS> bucketSums{};  // microseconds
  // Over METRIC_BUCKET_BOUNDS_US, the last one past every bound.
  std::array<std::uint64_t, METRIC_BUCKETS + 1> metricCounts{};
  TimingSums sums;

  void Add(std::uint64_t us) {
    sums.Add(us);
    const auto index = static_cast<std::size_t>(HistogramIndex(us));
    ++counts[index];
    bucketSums[index] += us;
    const auto* bound = std::lower_bound(std::begin(METRIC_BUCKET_BOUNDS_US),
                                         std::end(METRIC_BUCKET_BOUNDS_US), us);
    ++metricCounts[static_cast<std::size_t>(bound - std::begin(METRIC_BUCKET_BOUNDS_US))];
  }

  double QuantileMs(double q) const;
  FrameTiming Timing() const;
  // For the metrics: the buckets up to the last one used, and the same
  // samples over METRIC_BUCKET_BOUNDS_US, every bucket.
  FrameHistogram Used() const;
  FrameHistogram MetricBuckets() const;
};

// Timings of the last second, by the 100 ms slot of their time.
struct WindowSlot {
  std::int64_t epoch = -1;
  TimingSums sums;
};
struct Window {
  std::array<WindowSlot, WINDOW_RING> slots{};

  void Add(std::int64_t timeNs, std::uint64_t us) {
    const std::int64_t epoch = timeNs / WINDOW_SLOT_NS;
    WindowSlot& slot = slots[static_cast<std::size_t>(epoch) % WINDOW_RING];
    if (slot.epoch != epoch) {
      slot = WindowSlot{epoch, {}};
    }
    slot.sums.Add(us);
  }
  FrameTiming LastSecond(std::int64_t nowNs) const;
};

struct SeriesPoint {
  std::uint32_t intervals = 0;
  std::uint64_t intervalMin = 0;
  std::uint64_t intervalMax = 0;
  std::uint32_t latencies = 0;
  std::uint64_t latencyMin = 0;
  std::uint64_t latencyMax = 0;

  static void Extend(std::uint32_t& count, std::uint64_t& least, std::uint64_t& most,
                     std::uint32_t addCount, std::uint64_t addLeast, std::uint64_t addMost) {
    if (addCount == 0) {
      return;
    }
    least = count == 0 ? addLeast : std::min(least, addLeast);
    most = count == 0 ? addMost : std::max(most, addMost);
    count += addCount;
  }
  // Frames gone missing in the point's span, by FrameMissing cause.
  std::array<std::uint32_t, FRAME_MISSING_CAUSES> missing{};

  bool Empty() const {
    return intervals == 0 && latencies == 0 &&
           std::all_of(missing.begin(), missing.end(), [](std::uint32_t n) { return n == 0; });
  }

  void Merge(const SeriesPoint& other) {
    Extend(intervals, intervalMin, intervalMax, other.intervals, other.intervalMin,
           other.intervalMax);
    for (std::size_t cause = 0; cause < missing.size(); ++cause) {
      missing[cause] += other.missing[cause];
    }
    Extend(latencies, latencyMin, latencyMax, other.latencies, other.latencyMin, other.latencyMax);
  }
};

// The run's course in FRAME_SERIES_POINTS points of equal span from the
// first sample on; a sample past the last point folds neighbours together
// and doubles the span.
struct Series {
  std::array<SeriesPoint, FRAME_SERIES_POINTS> points{};
  std::int64_t startNs = 0;
  int spanShift = SERIES_FIRST_SPAN_SHIFT;
  bool started = false;

  std::int64_t SpanNs() const { return std::int64_t{1} << spanShift; }

  SeriesPoint& At(std::int64_t timeNs) {
    if (!started) {
      started = true;
      startNs = timeNs;
    }
    const std::uint64_t offset =
        std::min(static_cast<std::uint64_t>(std::max<std::int64_t>(0, timeNs - startNs)),
                 SERIES_LONGEST_OFFSET_NS - 1);
    while ((offset >> spanShift) >= FRAME_SERIES_POINTS) {
      for (std::size_t index = 0; index < points.size() / 2; ++index) {
        SeriesPoint merged = points[2 * index];
        merged.Merge(points[2 * index + 1]);
        points[index] = merged;
      }
      std::fill(points.begin() + FRAME_SERIES_POINTS / 2, points.end(), SeriesPoint{});
      ++spanShift;
    }
    return points[static_cast<std::size_t>(offset >> spanShift)];
  }
  void AddInterval(std::int64_t timeNs, std::uint64_t us) {
    SeriesPoint& point = At(timeNs);
    SeriesPoint::Extend(point.intervals, point.intervalMin, point.intervalMax, 1, us, us);
  }
  void AddLatency(std::int64_t timeNs, std::uint64_t us) {
    SeriesPoint& point = At(timeNs);
    SeriesPoint::Extend(point.latencies, point.latencyMin, point.latencyMax, 1, us, us);
  }
  void AddMissing(std::int64_t timeNs, FrameMissing cause, std::uint64_t frames) {
    std::uint32_t& count = At(timeNs).missing[static_cast<std::size_t>(cause)];
    count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count + frames, UINT32_MAX));
  }
};

}  // namespace camera_core::frame_timing
