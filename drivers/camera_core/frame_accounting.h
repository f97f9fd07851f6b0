// The frame accounting of the cameras: frames lost upstream, skipped by the
// driver and flagged corrupt, the intervals between capture times, the
// latency from capture to the picture on the screen, their histograms and
// their course over the run, and the per-frame events of the frame log.
// Counted in the shared read path (camera_figures.cpp) and at each picture
// the platform presents, so every source is counted alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "frame_stamp.h"

// Buckets of the interval and latency histograms: eight a doubling of
// microseconds, so a percentile read from them is within 6% of the truth
// whatever the scale, and the histogram never grows with the run.
inline constexpr int FRAME_HISTOGRAM_BUCKETS = 256;
// Points of the course of a run kept for its report; a long run folds pairs
// of them together, so the series keeps its size.
inline constexpr int FRAME_SERIES_POINTS = 512;

// One kind of timing (intervals or latency) over a stretch of the run.
struct FrameTiming {
  std::uint64_t count = 0;  // samples; 0: unknown (no capture time), shown as "-"
  double meanMs = 0;
  double jitterMs = 0;  // standard deviation
  double maxMs = 0;
  double p50Ms = 0;  // the run's only (from the histogram)
  double p99Ms = 0;
};

struct FrameAccounting {
  std::uint64_t lost = 0;     // frames the source never handed over
  std::uint64_t skipped = 0;  // received, then replaced by a newer one before a read
  std::uint64_t corrupt = 0;  // flagged by the source, delivered all the same
  // Frame numbers from the first delivered to the last, over every stretch a
  // numbered source kept counting: delivered + skipped + lost.
  std::uint64_t span = 0;
  // Delivered frames whose picture was shown, or that the next read replaced
  // before one was: the ones a script waiting for frames may count.
  std::uint64_t pictured = 0;
  FrameTiming interval;  // between capture times of consecutive delivered frames, whole run
  FrameTiming latency;   // capture time to the picture on the screen, whole run
  FrameTiming intervalLastSecond;
  FrameTiming latencyLastSecond;
  // The time capture ran: each run of reads by one reading thread, from
  // its first read's start to its latest read's end, pauses left out.
  double capturedSeconds = 0;
  int readerThread = 0;       // the host's id of the current run's reading thread; 0: none yet
  bool rtp = false;           // the source carries RTP
  std::uint64_t rtpLost = 0;  // RTP packets missing from their sequence
};

// Any thread; a short copy under the accounting's lock.
FrameAccounting ReadFrameAccounting();

// A histogram as Prometheus wants it: each bucket's upper bound in
// milliseconds, and how many samples fell in it (not cumulative). Only the
// buckets up to the last one used are given.
struct FrameHistogram {
  std::vector<double> upperBoundsMs;
  std::vector<std::uint64_t> counts;
  std::uint64_t count = 0;
  double sumMs = 0;
};
FrameHistogram ReadIntervalHistogram();
FrameHistogram ReadLatencyHistogram();

// The one set of bucket bounds, in microseconds, that every viewer's
// metrics share, so that buckets of many viewers add up: around the frame
// times of common cameras (60, 30, 25, 15 fps) and out to a five-second
// stall. A sample of exactly a bound counts in its bucket.
inline constexpr std::uint64_t METRIC_BUCKET_BOUNDS_US[] = {
    1000,  2000,  5000,   10000,  16700,  20000,   25000,   33300,  40000,
    50000, 66700, 100000, 200000, 500000, 1000000, 2000000, 5000000};
inline constexpr std::size_t METRIC_BUCKETS = std::size(METRIC_BUCKET_BOUNDS_US);
// The same samples over those bounds: every bucket, used or not.
FrameHistogram ReadIntervalMetricBuckets();
FrameHistogram ReadLatencyMetricBuckets();

// The run's course, oldest first: each point covers [startNs, startNs +
// spanNs) and holds the least and greatest interval and latency of the
// frames in it (count 0: none).
// Why frames went missing, for the series: never handed over, replaced
// before a read, flagged by the source, or a read that delivered nothing.
enum class FrameMissing { Lost, Skipped, Corrupt, Empty };
inline constexpr std::size_t FRAME_MISSING_CAUSES = 4;

struct FrameSeriesPoint {
  std::int64_t startNs = 0;  // CLOCK_MONOTONIC
  std::int64_t spanNs = 0;
  std::uint32_t intervals = 0;
  double intervalMinMs = 0;
  double intervalMaxMs = 0;
  std::uint32_t latencies = 0;
  double latencyMinMs = 0;
  double latencyMaxMs = 0;
  // Frames gone missing in the span, by FrameMissing cause.
  std::array<std::uint32_t, FRAME_MISSING_CAUSES> missing{};
};
std::vector<FrameSeriesPoint> ReadFrameSeries();

// A picture of the latest delivered frame was presented at shownNs
// (CLOCK_MONOTONIC): its latency, the first time only. Any thread.
void NotePictureShown(std::int64_t shownNs);

// The frame whose picture was shown last, as the picture hook saw it.
struct ShownFrame {
  bool known = false;          // no picture of a delivered frame shown yet
  std::uint64_t sequence = 0;  // the source's number, or the count of delivered frames
  std::int64_t captureNs = camera_core::FRAME_TIME_UNKNOWN;  // CLOCK_MONOTONIC
  std::int64_t shownNs = camera_core::FRAME_TIME_UNKNOWN;
};
// Any thread; under the screen's lock it matches the picture on the screen,
// since the hook notes each picture under that lock.
ShownFrame ReadShownFrame();

// What became of one frame, or of a run of frames, for the frame log.
enum class FrameOutcome { Delivered, Empty, Skipped, Lost, Corrupt };
struct FrameEvent {
  FrameOutcome outcome = FrameOutcome::Delivered;
  bool numbered = false;       // sequence is the source's number
  std::uint64_t sequence = 0;  // of the first frame of the run
  std::uint64_t frames = 1;    // skipped and lost come as runs of frames in turn
  std::int64_t captureNs = camera_core::FRAME_TIME_UNKNOWN;  // all CLOCK_MONOTONIC
  std::int64_t arrivalNs = camera_core::FRAME_TIME_UNKNOWN;
  std::int64_t readNs = camera_core::FRAME_TIME_UNKNOWN;
  std::int64_t shownNs = camera_core::FRAME_TIME_UNKNOWN;
  std::size_t bytes = 0;
  // A frame of a source carrying RTP: the packets found missing since the
  // frame before it; -1 for any other.
  std::int64_t rtpLost = -1;
};

class FrameEventSink {
 public:
  virtual ~FrameEventSink() = default;
  // Under the accounting's lock, on a camera's reading thread or the thread
  // presenting a picture, in the order of the frames: copy and return, never
  // wait, never throw. A delivered frame comes once it is shown or the next
  // read replaced it.
  virtual void OnFrameEvent(const FrameEvent& event) noexcept = 0;
};

// Installs the sink of every frame event; null removes it, handing the
// frame still waiting for its picture to the sink it replaces first.
// Returns once no thread is inside the sink it replaced.
void SetFrameEventSink(FrameEventSink* sink);

namespace camera_core {

// A read begins on the calling thread: the first of a new reading thread
// (capture started again) opens a new run of intervals. From every read.
void NoteReadBegins();
// A source carrying RTP found `packets` missing from the sequence (0 says
// only that it carries RTP). Any thread.
void NoteRtpPacketsLost(std::uint64_t packets);
// From NoteFrameRead: one read answered with `written` bytes and its stamp;
// a frame that is not timed (in its warm-up) adds no interval or latency.
void NoteFrameAccounting(const FrameStamp& stamp, std::size_t written, bool timed);
// Reads that delivered a frame and reads that delivered nothing, counted
// under the accounting's lock so they always agree with its losses.
void ReadDeliveryCounts(std::uint64_t* delivered, std::uint64_t* empty);
// Back to nothing; done with the camera figures.
void ResetFrameAccounting();

}  // namespace camera_core
