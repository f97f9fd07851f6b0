// Reading out the frame accounting's timing stores: the bucket bounds, the
// mean, jitter and percentiles of a timing, and the sum of the last second.
#include "frame_timing_store.h"

#include <cmath>

namespace camera_core::frame_timing {
namespace {

constexpr std::int64_t WINDOW_SLOTS_PER_SECOND = 10;

// The lower bound of bucket i, in microseconds (inclusive).
std::uint64_t HistogramLower(int index) {
  if (index < 8) {
    return static_cast<std::uint64_t>(index);
  }
  const int shift = (index - 8) / 8;
  return (8 + static_cast<std::uint64_t>((index - 8) % 8)) << shift;
}

}  // namespace

std::uint64_t HistogramUpper(int index) {
  return index < 8 ? static_cast<std::uint64_t>(index) + 1
                   : HistogramLower(index) + (std::uint64_t{1} << ((index - 8) / 8));
}

FrameTiming TimingSums::Timing() const {
  FrameTiming timing;
  timing.count = count;
  if (count == 0) {
    return timing;
  }
  timing.meanMs = static_cast<double>(sum) / static_cast<double>(count) / US_PER_MS;
  // n Σx² - (Σx)² in whole numbers, so the difference of two large sums
  // loses nothing.
  const unsigned __int128 spread = static_cast<unsigned __int128>(count) * sumSquares -
                                   static_cast<unsigned __int128>(sum) * sum;
  const double variance = static_cast<double>(spread) / (static_cast<double>(count) * count);
  timing.jitterMs = std::sqrt(std::max(0.0, variance)) / US_PER_MS;
  timing.maxMs = static_cast<double>(max) / US_PER_MS;
  return timing;
}

// The value below which a share q of the samples lie: the mean of the
// bucket that holds it. A camera's intervals crowd into one bucket, whose
// mean is then exact where its middle would be off by half its width.
double Histogram::QuantileMs(double q) const {
  const double rank = std::max(1.0, std::ceil(q * static_cast<double>(sums.count)));
  double below = 0;
  for (std::size_t index = 0; index < counts.size(); ++index) {
    const auto inside = static_cast<double>(counts[index]);
    if (inside > 0 && below + inside >= rank) {
      return static_cast<double>(bucketSums[index]) / inside / US_PER_MS;
    }
    below += inside;
  }
  return static_cast<double>(sums.max) / US_PER_MS;
}

FrameHistogram Histogram::Used() const {
  FrameHistogram result;
  int used = 0;
  for (int index = 0; index < FRAME_HISTOGRAM_BUCKETS; ++index) {
    if (counts[static_cast<std::size_t>(index)] > 0) {
      used = index + 1;
    }
  }
  result.upperBoundsMs.reserve(static_cast<std::size_t>(used));
  result.counts.reserve(static_cast<std::size_t>(used));
  for (int index = 0; index < used; ++index) {
    result.upperBoundsMs.push_back(static_cast<double>(HistogramUpper(index)) / US_PER_MS);
    result.counts.push_back(counts[static_cast<std::size_t>(index)]);
  }
  result.count = sums.count;
  result.sumMs = static_cast<double>(sums.sum) / US_PER_MS;
  return result;
}

FrameHistogram Histogram::MetricBuckets() const {
  FrameHistogram result;
  for (std::size_t index = 0; index < METRIC_BUCKETS; ++index) {
    result.upperBoundsMs.push_back(static_cast<double>(METRIC_BUCKET_BOUNDS_US[index]) / US_PER_MS);
    result.counts.push_back(metricCounts[index]);
  }
  result.count = sums.count;
  result.sumMs = static_cast<double>(sums.sum) / US_PER_MS;
  return result;
}

FrameTiming Histogram::Timing() const {
  FrameTiming timing = sums.Timing();
  if (timing.count > 0) {
    timing.p50Ms = QuantileMs(0.50);
    timing.p99Ms = QuantileMs(0.99);
  }
  return timing;
}

FrameTiming Window::LastSecond(std::int64_t nowNs) const {
  const std::int64_t now = nowNs / WINDOW_SLOT_NS;
  TimingSums sums;
  for (const WindowSlot& slot : slots) {
    if (slot.epoch > now - WINDOW_SLOTS_PER_SECOND && slot.epoch <= now) {
      sums.Merge(slot.sums);
    }
  }
  return sums.Timing();
}

}  // namespace camera_core::frame_timing
