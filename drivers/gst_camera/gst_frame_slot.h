// The newest frame a pipeline made, kept for the next read: what its caps
// say about its bytes, the frame itself, and its fit to the size and format
// a read asks for. The sink's streaming thread publishes; readers take.
#pragma once

// The platform's header first: GLib defines TRUE and FALSE as macros only
// where they are not defined yet.
#include <camera_protocol.h>

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "camera_core/frame_stamp.h"
#include "gst_stream_watch.h"

namespace gst_camera {

// What a frame's caps say about its bytes.
struct FrameLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;
  bool limitedRange = true;
  int aspectNumerator = 1;  // pixel aspect ratio
  int aspectDenominator = 1;
  bool rgb = false;         // BGRx, else YUY2
  bool usable = false;      // one of the two, as the caps describe
  int framesNumerator = 0;  // frame rate; 0: unknown
  int framesDenominator = 0;
};

// The layout of frames with these caps; not usable unless YUY2 or BGRx of
// at least 2 x 1 pixels with a positive pixel aspect ratio.
FrameLayout FrameLayoutFromCaps(GstCaps* caps);

// When the buffer was captured, on CLOCK_MONOTONIC: its time as running
// time in its segment plus the pipeline's base time, which is the clock's
// time for a pipeline on the monotonic system clock. FRAME_TIME_UNKNOWN
// when the buffer has no time or the segment is not in time.
std::int64_t FrameCaptureNs(GstBuffer* buffer, const GstSegment* segment, GstClockTime baseTime);

// Nanoseconds a frame lasts at the caps' frame rate; 0 when unknown.
std::int64_t FrameDurationNs(const FrameLayout& layout);

// What frames of caps that are not usable are, for a line: "pictures of
// 1x1 YUY2, too small to show".
std::string FrameUnusableText(GstCaps* caps);

// Writes the frame fitted to width x height in `format` (2 bytes a pixel)
// into out; the bytes written, 0 when the buffer is shorter than its layout.
std::size_t FrameFit(GstBuffer* buffer, const FrameLayout& layout, std::uint32_t width,
                     std::uint32_t height, std::uint32_t format, std::uint8_t* out);

// What ends a read's wait early: the program's end (every stream), or the
// read's own camera instance cut short.
struct ReadEnd {
  ReadEnd(const std::atomic<bool>& program, const std::atomic<bool>* read = nullptr)
      : program_(&program), read_(read) {}
  bool Reached() const { return program_->load() || (read_ && read_->load()); }

 private:
  const std::atomic<bool>* program_;
  const std::atomic<bool>* read_;
};

class FrameSlot {
 public:
  using Clock = std::chrono::steady_clock;

  FrameSlot() = default;
  FrameSlot(const FrameSlot&) = delete;
  FrameSlot& operator=(const FrameSlot&) = delete;
  ~FrameSlot();

  // The streaming thread: the buffer becomes the newest frame (the slot
  // takes its own reference), the one before it dropped; a frame dropped
  // before any read took it counts as skipped. captureNs as FrameCaptureNs.
  // Publish and Announce: true for the stream's first frame.
  bool Publish(GstBuffer* buffer, GstCaps* caps, std::int64_t captureNs);

  // A source pulled only on a read: the sink holds a frame for the next read
  // to pull. It counts as made, and while it waits the source is not
  // stalled, only held back. A read calls BeforePull just before it pulls
  // (whatever it pulls was announced before), then PublishPulled hands the
  // pulled frame over, saying whether it is width x height (0 x 0: any).
  bool Announce(GstCaps* caps);
  void BeforePull() { sampleWaiting_.store(false); }
  bool PublishPulled(GstBuffer* buffer, GstCaps* caps, std::int64_t captureNs, std::uint32_t width,
                     std::uint32_t height);
  // Waits until a frame is announced after `seen` (AnnouncedCount), `until`
  // passes or the end is reached; whether one was.
  bool WaitAnnounced(std::uint64_t seen, Clock::time_point until, const ReadEnd& end);
  std::uint64_t AnnouncedCount() const { return announced_.load(); }

  // The newest frame not delivered yet, fitted, waiting for one at most
  // `wait`; 0 at once when the end is reached, or when none came in time.
  // With a frame, its stamp goes to `stamp` (when given): the buffer's
  // offset as its number where it has one, else the slot's own count of
  // frames received, which cannot show what the source lost upstream.
  // With `sourceSized`, the source was asked for width x height and can
  // give it: a frame of another size (made before the source changed mode)
  // is passed over, so the read gives one in the new mode; should none come
  // within `wait`, the newest of another size is fitted after all, and
  // `sourceSized` is cleared so that later reads stop waiting for the size.
  std::size_t Read(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                   std::uint8_t* out, std::chrono::milliseconds wait, const ReadEnd& end,
                   camera_core::FrameStamp* stamp = nullptr, bool* sourceSized = nullptr);

  // The frame kept is never delivered: reads wait for a newer one; nothing
  // announced waits any more (the pipeline stopped).
  void SkipNewest();
  // Waiting reads look at their end again.
  void Wake();

  // Frames a read can show; the others are only counted, and described.
  std::uint64_t FramesMade() const { return framesMade_.load(); }
  std::uint64_t FramesUnusable() const { return framesUnusable_.load(); }
  std::string UnusableText();
  // Now while an announced frame waits for its read.
  Clock::time_point LastFrameTime() const {
    if (sampleWaiting_.load()) {
      return Clock::now();
    }
    return Clock::time_point(Clock::duration(lastFrameTime_.load()));
  }
  // The newest caps' frame rate as the stall limit (StreamStallLimit).
  std::chrono::milliseconds StallLimit() const {
    return std::chrono::milliseconds(stallLimit_.load());
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  GstBuffer* newest_ = nullptr;  // the newest frame's pixels, until a read takes them
  GstCaps* newestCaps_ = nullptr;
  FrameLayout newestLayout_;
  camera_core::FrameStamp newestStamp_;
  std::uint64_t newestSerial_ = 0;
  std::uint64_t deliveredSerial_ = 0;
  std::uint32_t skippedSinceRead_ = 0;  // frames replaced before any read took them

  void PublishLocked(GstBuffer* buffer, GstCaps* caps, std::int64_t captureNs);
  bool CountLocked(bool usable, GstCaps* caps);
  GstCaps* announcedCaps_ = nullptr;  // of the frame announced last
  bool announcedUsable_ = false;

  std::string unusableText_;

  std::atomic<std::uint64_t> framesMade_{0};
  std::atomic<std::uint64_t> announced_{0};
  std::atomic<bool> sampleWaiting_{false};
  std::atomic<std::uint64_t> framesUnusable_{0};
  std::atomic<Clock::rep> lastFrameTime_{0};
  std::atomic<std::chrono::milliseconds::rep> stallLimit_{StreamStallLimit(0, 0).count()};
};

}  // namespace gst_camera
