// The frame accounting: one small lock taken once a read and once a picture,
// around plain counters, fixed-size histograms, a ring of per-100 ms slots
// for the last second, and a fixed-size series of the run's course. Nothing
// here allocates or grows with the run.
#include "frame_accounting.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <thread>

namespace camera_core {
namespace {

constexpr std::int64_t NS_PER_US = 1000;
constexpr double US_PER_MS = 1000.0;
// The last second is ten slots of 100 ms; the ring holds a few more so the
// slot being filled never overwrites one still read.
constexpr std::int64_t WINDOW_SLOT_NS = 100'000'000;
constexpr std::int64_t WINDOW_SLOTS_PER_SECOND = 10;
constexpr std::size_t WINDOW_RING = 16;
// The first points of the series cover 2^23 ns (8.4 ms) each, finer than
// any camera's frame time, so a short run shows every frame; spans are
// powers of two so that a sample finds its point by a shift, not a division.
constexpr int SERIES_FIRST_SPAN_SHIFT = 23;
constexpr std::uint64_t TIMING_LONGEST_US = std::uint64_t{1} << 26;
// The series places a sample at most this far (13 days) after its first.
constexpr std::uint64_t SERIES_LONGEST_OFFSET_NS = std::uint64_t{1} << 50;
// A time gap of an unnumbered source counts as lost frames beyond this many
// frame durations.
constexpr double LOSS_GAP_DURATIONS = 1.5;
// A jump of a source's frame number beyond this (six days at 30 fps) is a
// count started afresh, not frames lost.
constexpr std::uint64_t LARGEST_SEQUENCE_GAP = std::uint64_t{1} << 24;
// Spins before a waiting thread sleeps: the lock is held for some tens of
// nanoseconds.
constexpr int LOCK_SPINS = 64;
constexpr int LOCK_YIELDS = 16;
constexpr std::chrono::microseconds LOCK_BACKOFF{50};

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A test-and-set lock: one exchange to take it and a store to give it back,
// cheaper than a mutex for a section this short. A thread that finds it
// taken spins a little, then gives up its time slice, and at last backs off
// in short sleeps, so that a holder of low priority (the viewer's capture
// thread may run at the idle priority) is never starved by spinners.
class SpinLock {
 public:
  void lock() noexcept {
    for (int tries = 0; flag_.exchange(true, std::memory_order_acquire); ++tries) {
      for (int spins = 0; spins < LOCK_SPINS && flag_.load(std::memory_order_relaxed); ++spins) {
      }
      if (tries < LOCK_YIELDS) {
        std::this_thread::yield();
      } else {
        std::this_thread::sleep_for(LOCK_BACKOFF);
      }
    }
  }
  void unlock() noexcept { flag_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> flag_{false};
};

// Bucket i < 8 holds i microseconds; above, each doubling of microseconds
// is cut in eight equal buckets, by the three bits after the leading one.
int HistogramIndex(std::uint64_t us) {
  if (us < 8) {
    return static_cast<int>(us);
  }
  const int top = std::bit_width(us) - 1;  // 3 or more
  const int index = 8 + (top - 3) * 8 + static_cast<int>((us >> (top - 3)) & 7);
  return std::min(index, FRAME_HISTOGRAM_BUCKETS - 1);
}

// [lower, upper) of bucket i, in microseconds.
std::uint64_t HistogramLower(int index) {
  if (index < 8) {
    return static_cast<std::uint64_t>(index);
  }
  const int shift = (index - 8) / 8;
  return (8 + static_cast<std::uint64_t>((index - 8) % 8)) << shift;
}
std::uint64_t HistogramUpper(int index) {
  return index < 8 ? static_cast<std::uint64_t>(index) + 1
                   : HistogramLower(index) + (std::uint64_t{1} << ((index - 8) / 8));
}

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
  FrameTiming Timing() const {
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
};

struct Histogram {
  std::array<std::uint64_t, FRAME_HISTOGRAM_BUCKETS> counts{};
  std::array<std::uint64_t, FRAME_HISTOGRAM_BUCKETS> bucketSums{};  // microseconds
  TimingSums sums;

  void Add(std::uint64_t us) {
    sums.Add(us);
    const auto index = static_cast<std::size_t>(HistogramIndex(us));
    ++counts[index];
    bucketSums[index] += us;
  }

  // The value below which a share q of the samples lie: the mean of the
  // bucket that holds it. A camera's intervals crowd into one bucket, whose
  // mean is then exact where its middle would be off by half its width.
  double QuantileMs(double q) const {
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

  FrameTiming Timing() const {
    FrameTiming timing = sums.Timing();
    if (timing.count > 0) {
      timing.p50Ms = QuantileMs(0.50);
      timing.p99Ms = QuantileMs(0.99);
    }
    return timing;
  }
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
  FrameTiming LastSecond(std::int64_t nowNs) const {
    const std::int64_t now = nowNs / WINDOW_SLOT_NS;
    TimingSums sums;
    for (const WindowSlot& slot : slots) {
      if (slot.epoch > now - WINDOW_SLOTS_PER_SECOND && slot.epoch <= now) {
        sums.Merge(slot.sums);
      }
    }
    return sums.Timing();
  }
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
  void Merge(const SeriesPoint& other) {
    Extend(intervals, intervalMin, intervalMax, other.intervals, other.intervalMin,
           other.intervalMax);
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
};

// The latest delivered frame, until its picture is shown or the next read
// replaces it.
struct PendingFrame {
  bool waiting = false;
  FrameEvent event;
};

struct Accounting {
  std::uint64_t delivered = 0;  // the camera figures' counts, kept here under the same lock
  std::uint64_t empty = 0;
  std::uint64_t lost = 0;
  std::uint64_t skipped = 0;
  std::uint64_t corrupt = 0;
  std::uint64_t span = 0;

  bool anyDelivered = false;
  bool lastNumbered = false;
  std::uint64_t lastSequence = 0;
  std::int64_t lastCaptureNs = FRAME_TIME_UNKNOWN;  // for intervals
  std::int64_t lastTimeNs = FRAME_TIME_UNKNOWN;     // capture, else arrival: time gaps

  Histogram intervals;
  Histogram latencies;
  Window intervalWindow;
  Window latencyWindow;
  Series series;
  PendingFrame pending;
};

SpinLock accountingLock;
Accounting accounting;
FrameEventSink* eventSink = nullptr;  // under accountingLock

std::uint64_t ElapsedUs(std::int64_t fromNs, std::int64_t toNs) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, toNs - fromNs) / NS_PER_US);
}

// Under the lock: the frames between the last delivered one and this one
// that the source never handed over or the driver replaced, as runs for the
// frame log. A numbered source tells by its numbers; an unnumbered one with a
// frame duration by the time gap.
void CountGap(const FrameStamp& stamp, std::int64_t timeNs) {
  Accounting& state = accounting;
  std::uint64_t missing = 0;
  std::uint64_t firstMissing = 0;
  if (stamp.numbered && state.anyDelivered && state.lastNumbered &&
      stamp.sequence > state.lastSequence &&
      stamp.sequence - state.lastSequence <= LARGEST_SEQUENCE_GAP) {
    missing = stamp.sequence - state.lastSequence - 1;
    firstMissing = state.lastSequence + 1;
  } else if (!stamp.numbered && state.anyDelivered && stamp.frameDurationNs > 0 &&
             timeNs != FRAME_TIME_UNKNOWN && state.lastTimeNs != FRAME_TIME_UNKNOWN) {
    const auto gap = static_cast<double>(timeNs - state.lastTimeNs);
    const auto duration = static_cast<double>(stamp.frameDurationNs);
    if (gap > LOSS_GAP_DURATIONS * duration) {
      missing = static_cast<std::uint64_t>(std::llround(gap / duration)) - 1;
    }
  } else if (stamp.numbered) {
    // The first frame, or a source that started counting again (back, or
    // so far ahead that it cannot be one stretch of the same count): the
    // frames replaced before it are the only ones missing.
    firstMissing = stamp.sequence >= stamp.skipped ? stamp.sequence - stamp.skipped : 0;
  }
  // The driver's replacements are the newest of the missing frames; the
  // rest never reached it.
  const std::uint64_t lost = missing > stamp.skipped ? missing - stamp.skipped : 0;
  state.lost += lost;
  state.skipped += stamp.skipped;
  state.span += 1 + lost + stamp.skipped;
  if (eventSink) {
    FrameEvent event;
    event.numbered = stamp.numbered;
    if (lost > 0) {
      event.outcome = FrameOutcome::Lost;
      event.sequence = firstMissing;
      event.frames = lost;
      eventSink->OnFrameEvent(event);
    }
    if (stamp.skipped > 0) {
      event.outcome = FrameOutcome::Skipped;
      event.sequence = firstMissing + lost;
      event.frames = stamp.skipped;
      eventSink->OnFrameEvent(event);
    }
  }
}

// Under the lock: the waiting frame goes to the log unshown.
void ReleasePending() {
  if (accounting.pending.waiting) {
    accounting.pending.waiting = false;
    if (eventSink) {
      eventSink->OnFrameEvent(accounting.pending.event);
    }
  }
}

}  // namespace

void NoteFrameAccounting(const FrameStamp& stamp, std::size_t written) {
  std::lock_guard lock(accountingLock);
  Accounting& state = accounting;
  // The clock is read only for the frame log, which shows when reads came.
  const std::int64_t readNs = eventSink ? MonotonicNs() : FRAME_TIME_UNKNOWN;
  if (written == 0) {
    ++state.empty;
    if (eventSink) {
      FrameEvent event;
      event.outcome = FrameOutcome::Empty;
      event.readNs = readNs;
      eventSink->OnFrameEvent(event);
    }
    return;
  }
  const std::int64_t timeNs =
      stamp.captureNs != FRAME_TIME_UNKNOWN ? stamp.captureNs : stamp.arrivalNs;
  ++state.delivered;
  ReleasePending();
  CountGap(stamp, timeNs);
  if (stamp.corrupt) {
    ++state.corrupt;
  }
  if (stamp.captureNs != FRAME_TIME_UNKNOWN && state.lastCaptureNs != FRAME_TIME_UNKNOWN &&
      stamp.captureNs >= state.lastCaptureNs) {
    const std::uint64_t us = ElapsedUs(state.lastCaptureNs, stamp.captureNs);
    state.intervals.Add(us);
    state.intervalWindow.Add(stamp.captureNs, us);
    state.series.AddInterval(stamp.captureNs, us);
  }
  state.anyDelivered = true;
  state.lastNumbered = stamp.numbered;
  state.lastSequence = stamp.sequence;
  state.lastCaptureNs = stamp.captureNs;
  state.lastTimeNs = timeNs;

  FrameEvent& event = state.pending.event;
  state.pending.waiting = true;
  event.captureNs = stamp.captureNs;  // all the latency needs
  if (!eventSink) {
    return;
  }
  event.outcome = stamp.corrupt ? FrameOutcome::Corrupt : FrameOutcome::Delivered;
  event.numbered = stamp.numbered;
  event.sequence = stamp.sequence;
  event.frames = 1;
  event.arrivalNs = stamp.arrivalNs;
  event.readNs = readNs;
  event.shownNs = FRAME_TIME_UNKNOWN;
  event.bytes = written;
}

void ReadDeliveryCounts(std::uint64_t* delivered, std::uint64_t* empty) {
  std::lock_guard lock(accountingLock);
  *delivered = accounting.delivered;
  *empty = accounting.empty;
}

void ResetFrameAccounting() {
  std::lock_guard lock(accountingLock);
  accounting = Accounting{};
}

}  // namespace camera_core

using camera_core::accounting;
using camera_core::accountingLock;

void NotePictureShown(std::int64_t shownNs) {
  std::lock_guard lock(accountingLock);
  camera_core::PendingFrame& pending = accounting.pending;
  if (!pending.waiting) {
    return;
  }
  pending.waiting = false;
  pending.event.shownNs = shownNs;
  const std::int64_t captureNs = pending.event.captureNs;
  if (captureNs != camera_core::FRAME_TIME_UNKNOWN && shownNs >= captureNs) {
    const std::uint64_t us = camera_core::ElapsedUs(captureNs, shownNs);
    accounting.latencies.Add(us);
    accounting.latencyWindow.Add(shownNs, us);
    accounting.series.AddLatency(shownNs, us);
  }
  if (camera_core::eventSink) {
    camera_core::eventSink->OnFrameEvent(pending.event);
  }
}

FrameAccounting ReadFrameAccounting() {
  const std::int64_t now = camera_core::MonotonicNs();
  std::lock_guard lock(accountingLock);
  FrameAccounting figures;
  figures.lost = accounting.lost;
  figures.skipped = accounting.skipped;
  figures.corrupt = accounting.corrupt;
  figures.span = accounting.span;
  figures.interval = accounting.intervals.Timing();
  figures.latency = accounting.latencies.Timing();
  figures.intervalLastSecond = accounting.intervalWindow.LastSecond(now);
  figures.latencyLastSecond = accounting.latencyWindow.LastSecond(now);
  return figures;
}

namespace {

FrameHistogram HistogramOf(const camera_core::Histogram& histogram) {
  FrameHistogram result;
  int used = 0;
  for (int index = 0; index < FRAME_HISTOGRAM_BUCKETS; ++index) {
    if (histogram.counts[static_cast<std::size_t>(index)] > 0) {
      used = index + 1;
    }
  }
  result.upperBoundsMs.reserve(static_cast<std::size_t>(used));
  result.counts.reserve(static_cast<std::size_t>(used));
  for (int index = 0; index < used; ++index) {
    result.upperBoundsMs.push_back(static_cast<double>(camera_core::HistogramUpper(index)) /
                                   camera_core::US_PER_MS);
    result.counts.push_back(histogram.counts[static_cast<std::size_t>(index)]);
  }
  result.count = histogram.sums.count;
  result.sumMs = static_cast<double>(histogram.sums.sum) / camera_core::US_PER_MS;
  return result;
}

}  // namespace

FrameHistogram ReadIntervalHistogram() {
  camera_core::Histogram copy;
  {
    std::lock_guard lock(accountingLock);
    copy = accounting.intervals;
  }
  return HistogramOf(copy);
}

FrameHistogram ReadLatencyHistogram() {
  camera_core::Histogram copy;
  {
    std::lock_guard lock(accountingLock);
    copy = accounting.latencies;
  }
  return HistogramOf(copy);
}

std::vector<FrameSeriesPoint> ReadFrameSeries() {
  camera_core::Series copy;
  {
    std::lock_guard lock(accountingLock);
    copy = accounting.series;
  }
  std::vector<FrameSeriesPoint> points;
  if (!copy.started) {
    return points;
  }
  int used = 0;
  for (int index = 0; index < FRAME_SERIES_POINTS; ++index) {
    const camera_core::SeriesPoint& point = copy.points[static_cast<std::size_t>(index)];
    if (point.intervals > 0 || point.latencies > 0) {
      used = index + 1;
    }
  }
  points.reserve(static_cast<std::size_t>(used));
  for (int index = 0; index < used; ++index) {
    const camera_core::SeriesPoint& point = copy.points[static_cast<std::size_t>(index)];
    FrameSeriesPoint out;
    out.startNs = copy.startNs + copy.SpanNs() * index;
    out.spanNs = copy.SpanNs();
    out.intervals = point.intervals;
    out.intervalMinMs = static_cast<double>(point.intervalMin) / camera_core::US_PER_MS;
    out.intervalMaxMs = static_cast<double>(point.intervalMax) / camera_core::US_PER_MS;
    out.latencies = point.latencies;
    out.latencyMinMs = static_cast<double>(point.latencyMin) / camera_core::US_PER_MS;
    out.latencyMaxMs = static_cast<double>(point.latencyMax) / camera_core::US_PER_MS;
    points.push_back(out);
  }
  return points;
}

void SetFrameEventSink(FrameEventSink* sink) {
  std::lock_guard lock(accountingLock);
  camera_core::ReleasePending();
  camera_core::eventSink = sink;
}
