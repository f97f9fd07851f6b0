// The frame accounting: one small lock taken once a read and once a picture,
// around plain counters, fixed-size histograms, a ring of per-100 ms slots
// for the last second, and a fixed-size series of the run's course. Nothing
// here allocates or grows with the run.
#include "frame_accounting.h"

#include <monotonic_clock.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "frame_timing_store.h"

namespace camera_core {
namespace {

constexpr std::int64_t NS_PER_US = 1000;
// A time gap of an unnumbered source counts as lost frames beyond this many
// frame durations.
constexpr double LOSS_GAP_DURATIONS = 1.5;
// Recent time gaps of a source without numbers or a frame rate: the median
// of them is its frame time.
constexpr std::size_t RECENT_GAPS = 16;
constexpr std::size_t RECENT_GAPS_FOR_MEDIAN = 4;
// A jump of a source's frame number beyond this (six days at 30 fps) is a
// count started afresh, not frames lost.
constexpr std::uint64_t LARGEST_SEQUENCE_GAP = std::uint64_t{1} << 24;
// Spins before a waiting thread sleeps: the lock is held for some tens of
// nanoseconds.
constexpr int LOCK_SPINS = 64;
constexpr int LOCK_YIELDS = 16;
constexpr std::chrono::microseconds LOCK_BACKOFF{50};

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

using frame_timing::Histogram;
using frame_timing::HistogramUpper;
using frame_timing::Series;
using frame_timing::SeriesPoint;
using frame_timing::US_PER_MS;
using frame_timing::Window;

// The latest delivered frame, until its picture is shown or the next read
// replaces it.
struct PendingFrame {
  bool waiting = false;
  bool timed = true;  // its latency counts
  FrameEvent event;
  std::int64_t latencyFromNs = FRAME_TIME_UNKNOWN;  // its capture moment, if it has one
};

// The time gaps between the latest delivered frames of the current run.
struct RecentGaps {
  std::array<std::int64_t, RECENT_GAPS> ns{};
  std::size_t count = 0;
  void Add(std::int64_t gap) { ns[count++ % RECENT_GAPS] = gap; }
  std::int64_t Median() const {
    const std::size_t kept = std::min(count, RECENT_GAPS);
    if (kept < RECENT_GAPS_FOR_MEDIAN) {
      return 0;
    }
    std::array<std::int64_t, RECENT_GAPS> sorted = ns;
    std::nth_element(sorted.begin(), sorted.begin() + kept / 2, sorted.begin() + kept);
    return sorted[kept / 2];
  }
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
  RecentGaps recentGaps;

  // Runs of capture: the reads of one reading thread, from the start of its
  // first read to the end of its latest one. A new thread (capture started
  // again) opens a new run, and the pause before it is nobody's interval.
  std::uint64_t runToken = 0;
  pid_t readerThread = 0;
  std::int64_t runStartNs = FRAME_TIME_UNKNOWN;
  std::int64_t runEndNs = FRAME_TIME_UNKNOWN;
  std::int64_t ranNs = 0;                // of the runs before the current one
  bool runOpened = false;                // the next delivered frame is the run's first
  std::uint64_t rtpLostAtLastFrame = 0;  // for each frame's own count in the frame log
  std::uint64_t runFrames = 0;
  std::int64_t runFirstNs = FRAME_TIME_UNKNOWN;  // capture, else arrival, of its first frame
  std::int64_t runLastNs = FRAME_TIME_UNKNOWN;   //   and of its latest

  // The current run's time: its first read's start to its latest read's
  // end, and one frame time more, since a run's first read may find its
  // frame already made: n frames span n - 1 frame times between them.
  std::int64_t RunNs() const {
    if (runStartNs == FRAME_TIME_UNKNOWN) {
      return 0;
    }
    std::int64_t ran = std::max<std::int64_t>(0, runEndNs - runStartNs);
    if (runFrames >= 2 && runFirstNs != FRAME_TIME_UNKNOWN && runLastNs > runFirstNs) {
      ran += (runLastNs - runFirstNs) / static_cast<std::int64_t>(runFrames - 1);
    }
    return ran;
  }

  Histogram intervals;
  Histogram latencies;
  Window intervalWindow;
  Window latencyWindow;
  Series series;
  PendingFrame pending;
  ShownFrame shown;
};

SpinLock accountingLock;
Accounting accounting;
FrameEventSink* eventSink = nullptr;  // under accountingLock

// The run's reading thread, readable without the lock: a read from the same
// thread as the last one needs no lock to tell.
std::atomic<std::uint64_t> currentReader{0};
std::atomic<std::uint64_t> readerTokens{0};
// RTP packets missing from the sequence; counted from the streaming threads.
std::atomic<bool> rtpSeen{false};
std::atomic<std::uint64_t> rtpLost{0};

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
  const bool timed = state.anyDelivered && timeNs != FRAME_TIME_UNKNOWN &&
                     state.lastTimeNs != FRAME_TIME_UNKNOWN && timeNs >= state.lastTimeNs;
  if (stamp.numbered && state.anyDelivered && state.lastNumbered &&
      stamp.sequence > state.lastSequence &&
      stamp.sequence - state.lastSequence <= LARGEST_SEQUENCE_GAP) {
    missing = stamp.sequence - state.lastSequence - 1;
    firstMissing = state.lastSequence + 1;
  } else if (!stamp.numbered && stamp.countsLosses) {
    missing = std::uint64_t{stamp.lost} + stamp.skipped;
  } else if (!stamp.numbered && timed) {
    // Without a frame rate the source's own pace is the median of its recent
    // gaps.
    const std::int64_t frameNs =
        stamp.frameDurationNs > 0 ? stamp.frameDurationNs : state.recentGaps.Median();
    const auto gap = static_cast<double>(timeNs - state.lastTimeNs);
    const auto duration = static_cast<double>(frameNs);
    if (frameNs > 0 && gap > LOSS_GAP_DURATIONS * duration) {
      missing = static_cast<std::uint64_t>(std::llround(gap / duration)) - 1;
    }
  } else if (stamp.numbered) {
    // The first frame, or a source that started counting again (back, or
    // so far ahead that it cannot be one stretch of the same count): the
    // frames replaced before it are the only ones missing.
    firstMissing = stamp.sequence >= stamp.skipped ? stamp.sequence - stamp.skipped : 0;
  }
  if (timed && !state.runOpened) {
    state.recentGaps.Add(timeNs - state.lastTimeNs);
  }
  // The driver's replacements are the newest of the missing frames; the
  // rest never reached it.
  const std::uint64_t lost = missing > stamp.skipped ? missing - stamp.skipped : 0;
  state.lost += lost;
  state.skipped += stamp.skipped;
  if (timeNs != FRAME_TIME_UNKNOWN) {
    if (lost > 0) {
      state.series.AddMissing(timeNs, FrameMissing::Lost, lost);
    }
    if (stamp.skipped > 0) {
      state.series.AddMissing(timeNs, FrameMissing::Skipped, stamp.skipped);
    }
  }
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

// Under the lock: a delivered frame's place in its run of capture, and its
// interval from the frame before it in the same run (none for a frame in
// its warm-up, which is left out of the timing).
void CountRunAndInterval(const FrameStamp& stamp, std::int64_t timeNs, bool timed) {
  Accounting& state = accounting;
  if (state.runOpened) {
    // The first frame of a run: no interval reaches back over the pause.
    state.runOpened = false;
    state.lastCaptureNs = FRAME_TIME_UNKNOWN;
    state.recentGaps = RecentGaps{};
  }
  if (timeNs != FRAME_TIME_UNKNOWN) {
    if (state.runFrames == 0) {
      state.runFirstNs = timeNs;
    }
    state.runLastNs = timeNs;
  }
  ++state.runFrames;
  if (timed && stamp.captureNs != FRAME_TIME_UNKNOWN && state.lastCaptureNs != FRAME_TIME_UNKNOWN &&
      stamp.captureNs >= state.lastCaptureNs) {
    const std::uint64_t us = ElapsedUs(state.lastCaptureNs, stamp.captureNs);
    state.intervals.Add(us);
    state.intervalWindow.Add(stamp.captureNs, us);
    state.series.AddInterval(stamp.captureNs, us);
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

void NoteFrameAccounting(const FrameStamp& stamp, std::size_t written, bool timed) {
  std::lock_guard lock(accountingLock);
  Accounting& state = accounting;
  const std::int64_t timeNs =
      stamp.captureNs != FRAME_TIME_UNKNOWN ? stamp.captureNs : stamp.arrivalNs;
  // The clock is read for the frame log, which shows when reads came, and
  // for the end of the run when the frame's own time cannot stand for it (a
  // source is read the moment it captures or hands over a frame; a file's
  // times are no moments at all).
  const bool frameTimed = written > 0 && timeNs != FRAME_TIME_UNKNOWN && !stamp.fileTimes;
  const std::int64_t readNs =
      eventSink || !frameTimed ? platform::MonotonicNowNs() : FRAME_TIME_UNKNOWN;
  state.runEndNs = std::max({state.runEndNs, readNs, frameTimed ? timeNs : FRAME_TIME_UNKNOWN});
  if (written == 0) {
    ++state.empty;
    // When in the run, for the report's marks; the clock's read costs less
    // than the read that came back empty.
    state.series.AddMissing(readNs != FRAME_TIME_UNKNOWN ? readNs : platform::MonotonicNowNs(),
                            FrameMissing::Empty, 1);
    if (eventSink) {
      FrameEvent event;
      event.outcome = FrameOutcome::Empty;
      event.readNs = readNs;
      eventSink->OnFrameEvent(event);
    }
    return;
  }
  ++state.delivered;
  ReleasePending();
  CountGap(stamp, timeNs);
  if (stamp.corrupt) {
    ++state.corrupt;
    if (timeNs != FRAME_TIME_UNKNOWN) {
      state.series.AddMissing(timeNs, FrameMissing::Corrupt, 1);
    }
  }
  CountRunAndInterval(stamp, timeNs, timed);
  state.anyDelivered = true;
  state.lastNumbered = stamp.numbered;
  state.lastSequence = stamp.sequence;
  state.lastCaptureNs = stamp.captureNs;
  state.lastTimeNs = timeNs;

  FrameEvent& event = state.pending.event;
  state.pending.waiting = true;
  state.pending.timed = timed;
  state.pending.latencyFromNs = stamp.fileTimes ? FRAME_TIME_UNKNOWN : stamp.captureNs;
  event.captureNs = stamp.captureNs;
  // The shown frame's record needs its number too.
  event.numbered = stamp.numbered;
  event.sequence = stamp.numbered ? stamp.sequence : state.delivered;
  if (!eventSink) {
    return;
  }
  event.outcome = stamp.corrupt ? FrameOutcome::Corrupt : FrameOutcome::Delivered;
  event.frames = 1;
  event.arrivalNs = stamp.arrivalNs;
  event.readNs = readNs;
  event.shownNs = FRAME_TIME_UNKNOWN;
  event.bytes = written;
  event.rtpLost = -1;
  if (rtpSeen.load(std::memory_order_relaxed)) {
    const std::uint64_t lost = rtpLost.load(std::memory_order_relaxed);
    event.rtpLost = static_cast<std::int64_t>(lost - std::min(lost, state.rtpLostAtLastFrame));
    state.rtpLostAtLastFrame = lost;
  }
}

void NoteReadBegins() {
  thread_local const std::uint64_t token = readerTokens.fetch_add(1) + 1;
  if (currentReader.load(std::memory_order_relaxed) == token) {
    return;
  }
  const std::int64_t now = platform::MonotonicNowNs();
  std::lock_guard lock(accountingLock);
  Accounting& state = accounting;
  if (state.runToken == token) {
    return;
  }
  state.ranNs += state.RunNs();
  state.runFrames = 0;
  state.runFirstNs = FRAME_TIME_UNKNOWN;
  state.runLastNs = FRAME_TIME_UNKNOWN;
  state.runToken = token;
  state.readerThread = ::gettid();
  state.runStartNs = now;
  state.runEndNs = now;
  state.runOpened = true;
  currentReader.store(token, std::memory_order_relaxed);
}

void NoteRtpPacketsLost(std::uint64_t packets) {
  rtpSeen.store(true, std::memory_order_relaxed);
  rtpLost.fetch_add(packets, std::memory_order_relaxed);
}

void ReadDeliveryCounts(std::uint64_t* delivered, std::uint64_t* empty) {
  std::lock_guard lock(accountingLock);
  *delivered = accounting.delivered;
  *empty = accounting.empty;
}

void ResetFrameAccounting() {
  std::lock_guard lock(accountingLock);
  accounting = Accounting{};
  currentReader.store(0, std::memory_order_relaxed);
  rtpSeen.store(false, std::memory_order_relaxed);
  rtpLost.store(0, std::memory_order_relaxed);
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
  const std::int64_t captureNs = pending.latencyFromNs;
  // Its capture time on this clock only: a file's own times are not.
  accounting.shown = {true, pending.event.sequence, captureNs, shownNs};
  if (pending.timed && captureNs != camera_core::FRAME_TIME_UNKNOWN && shownNs >= captureNs) {
    const std::uint64_t us = camera_core::ElapsedUs(captureNs, shownNs);
    accounting.latencies.Add(us);
    accounting.latencyWindow.Add(shownNs, us);
    accounting.series.AddLatency(shownNs, us);
  }
  if (camera_core::eventSink) {
    camera_core::eventSink->OnFrameEvent(pending.event);
  }
}

ShownFrame ReadShownFrame() {
  std::lock_guard lock(accountingLock);
  return accounting.shown;
}

FrameAccounting ReadFrameAccounting() {
  const std::int64_t now = platform::MonotonicNowNs();
  std::lock_guard lock(accountingLock);
  FrameAccounting figures;
  figures.lost = accounting.lost;
  figures.skipped = accounting.skipped;
  figures.corrupt = accounting.corrupt;
  figures.span = accounting.span;
  figures.pictured = accounting.delivered - (accounting.pending.waiting ? 1 : 0);
  figures.interval = accounting.intervals.Timing();
  figures.latency = accounting.latencies.Timing();
  figures.intervalLastSecond = accounting.intervalWindow.LastSecond(now);
  figures.latencyLastSecond = accounting.latencyWindow.LastSecond(now);
  figures.capturedSeconds = static_cast<double>(accounting.ranNs + accounting.RunNs()) / 1e9;
  figures.readerThread = accounting.readerThread;
  figures.rtp = camera_core::rtpSeen.load(std::memory_order_relaxed);
  figures.rtpLost = camera_core::rtpLost.load(std::memory_order_relaxed);
  return figures;
}

namespace {

camera_core::Histogram CopyUnderLock(const camera_core::Histogram& histogram) {
  std::lock_guard lock(accountingLock);
  return histogram;
}

}  // namespace

FrameHistogram ReadIntervalHistogram() { return CopyUnderLock(accounting.intervals).Used(); }

FrameHistogram ReadLatencyHistogram() { return CopyUnderLock(accounting.latencies).Used(); }

FrameHistogram ReadIntervalMetricBuckets() {
  return CopyUnderLock(accounting.intervals).MetricBuckets();
}

FrameHistogram ReadLatencyMetricBuckets() {
  return CopyUnderLock(accounting.latencies).MetricBuckets();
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
    if (!point.Empty()) {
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
    out.missing = point.missing;
    points.push_back(out);
  }
  return points;
}

void SetFrameEventSink(FrameEventSink* sink) {
  std::lock_guard lock(accountingLock);
  camera_core::ReleasePending();
  camera_core::eventSink = sink;
}
