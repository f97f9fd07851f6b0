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

// What frames of caps that are not usable are, for a line: "pictures of
// 1x1 YUY2, too small to show".
std::string FrameUnusableText(GstCaps* caps);

// Writes the frame fitted to width x height in `format` (2 bytes a pixel)
// into out; the bytes written, 0 when the buffer is shorter than its layout.
std::size_t FrameFit(GstBuffer* buffer, const FrameLayout& layout, std::uint32_t width,
                     std::uint32_t height, std::uint32_t format, std::uint8_t* out);

class FrameSlot {
 public:
  using Clock = std::chrono::steady_clock;

  FrameSlot() = default;
  FrameSlot(const FrameSlot&) = delete;
  FrameSlot& operator=(const FrameSlot&) = delete;
  ~FrameSlot();

  // The streaming thread: the buffer becomes the newest frame (the slot
  // takes its own reference), the one before it dropped.
  void Publish(GstBuffer* buffer, GstCaps* caps);

  // The newest frame not delivered yet, fitted, waiting for one at most
  // `wait`; 0 at once when `interrupted` holds, or when none came in time.
  std::size_t Read(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                   std::uint8_t* out, std::chrono::milliseconds wait,
                   const std::atomic<bool>& interrupted);

  // The frame kept is never delivered: reads wait for a newer one.
  void SkipNewest();
  // Waiting reads look at `interrupted` again.
  void Wake();

  // Frames a read can show; the others are only counted, and described.
  std::uint64_t FramesMade() const { return framesMade_.load(); }
  std::uint64_t FramesUnusable() const { return framesUnusable_.load(); }
  std::string UnusableText();
  Clock::time_point LastFrameTime() const {
    return Clock::time_point(Clock::duration(lastFrameTime_.load()));
  }
  // The newest caps' frame rate as the stall limit (StreamStallLimit).
  std::chrono::milliseconds StallLimit() const {
    return std::chrono::milliseconds(stallLimit_.load());
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  GstBuffer* newest_ = nullptr;  // the newest frame's pixels
  GstCaps* newestCaps_ = nullptr;
  FrameLayout newestLayout_;
  std::uint64_t newestSerial_ = 0;
  std::uint64_t deliveredSerial_ = 0;

  std::string unusableText_;

  std::atomic<std::uint64_t> framesMade_{0};
  std::atomic<std::uint64_t> framesUnusable_{0};
  std::atomic<Clock::rep> lastFrameTime_{0};
  std::atomic<std::chrono::milliseconds::rep> stallLimit_{StreamStallLimit(0, 0).count()};
};

}  // namespace gst_camera
