// The newest frame of a pipeline: its layout from the caps, the slot that
// keeps it between the streaming thread and the readers, and its fit.
#include "gst_frame_slot.h"

// The platform's header first: GLib defines TRUE and FALSE as macros only
// where they are not defined yet.
#include <camera_protocol.h>
#include <monotonic_clock.h>

#include <gst/video/video.h>

#include <utility>

#include "gst_stream_watch.h"
#include "pixels/frame_fit.h"

namespace gst_camera {

FrameLayout FrameLayoutFromCaps(GstCaps* caps) {
  FrameLayout layout;
  GstVideoInfo info;
  if (!caps || !gst_video_info_from_caps(&info, caps)) {
    return layout;
  }
  layout.framesNumerator = GST_VIDEO_INFO_FPS_N(&info);
  layout.framesDenominator = GST_VIDEO_INFO_FPS_D(&info);
  const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
  if ((format != GST_VIDEO_FORMAT_YUY2 && format != GST_VIDEO_FORMAT_BGRx) ||
      GST_VIDEO_INFO_WIDTH(&info) < 2 || GST_VIDEO_INFO_HEIGHT(&info) < 1 ||
      GST_VIDEO_INFO_PAR_N(&info) <= 0 || GST_VIDEO_INFO_PAR_D(&info) <= 0) {
    return layout;
  }
  layout.width = static_cast<std::uint32_t>(GST_VIDEO_INFO_WIDTH(&info)) & ~1u;
  layout.height = static_cast<std::uint32_t>(GST_VIDEO_INFO_HEIGHT(&info));
  layout.stride = static_cast<std::size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
  // GStreamer takes YUV of unknown range as limited, and so do we.
  layout.limitedRange = info.colorimetry.range != GST_VIDEO_COLOR_RANGE_0_255;
  layout.aspectNumerator = GST_VIDEO_INFO_PAR_N(&info);
  layout.aspectDenominator = GST_VIDEO_INFO_PAR_D(&info);
  layout.rgb = format == GST_VIDEO_FORMAT_BGRx;
  layout.usable = true;
  return layout;
}

std::int64_t FrameCaptureNs(GstBuffer* buffer, const GstSegment* segment, GstClockTime baseTime) {
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  if (!GST_CLOCK_TIME_IS_VALID(pts) || !segment || segment->format != GST_FORMAT_TIME ||
      !GST_CLOCK_TIME_IS_VALID(baseTime)) {
    return camera_core::FRAME_TIME_UNKNOWN;
  }
  const GstClockTime running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, pts);
  if (!GST_CLOCK_TIME_IS_VALID(running)) {
    return camera_core::FRAME_TIME_UNKNOWN;
  }
  return static_cast<std::int64_t>(running + baseTime);
}

std::int64_t FrameDurationNs(const FrameLayout& layout) {
  if (layout.framesNumerator <= 0 || layout.framesDenominator <= 0) {
    return 0;
  }
  return static_cast<std::int64_t>(
      gst_util_uint64_scale_int(GST_SECOND, layout.framesDenominator, layout.framesNumerator));
}

std::string FrameUnusableText(GstCaps* caps) {
  GstVideoInfo info;
  if (!caps || !gst_video_info_from_caps(&info, caps)) {
    return "frames of caps that are no video the camera can read";
  }
  const bool small = GST_VIDEO_INFO_WIDTH(&info) < 2 || GST_VIDEO_INFO_HEIGHT(&info) < 1;
  return "pictures of " + std::to_string(GST_VIDEO_INFO_WIDTH(&info)) + "x" +
         std::to_string(GST_VIDEO_INFO_HEIGHT(&info)) + " " +
         gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info)) +
         (small ? ", too small to show: 2x1 at least" : ", a shape the camera cannot read");
}

std::size_t FrameFit(GstBuffer* buffer, const FrameLayout& layout, std::uint32_t width,
                     std::uint32_t height, std::uint32_t format, std::uint8_t* out) {
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    return 0;
  }
  std::size_t written = 0;
  const std::size_t rowBytes = std::size_t{layout.width} * (layout.rgb ? 4 : 2);
  if (layout.stride >= rowBytes && map.size >= layout.stride * (layout.height - 1) + rowBytes) {
    std::uint32_t aspectWidth = 0;
    std::uint32_t aspectHeight = 0;
    // Non-square pixels widen or narrow the picture; an absurd ratio in
    // the caps is taken as square.
    if (layout.aspectNumerator != layout.aspectDenominator && layout.aspectNumerator <= 1000 &&
        layout.aspectDenominator <= 1000) {
      aspectWidth = static_cast<std::uint32_t>(std::uint64_t{layout.width} *
                                               static_cast<std::uint64_t>(layout.aspectNumerator));
      aspectHeight = static_cast<std::uint32_t>(
          std::uint64_t{layout.height} * static_cast<std::uint64_t>(layout.aspectDenominator));
    }
    if (layout.rgb) {
      pixels::FitBgrxPicture(
          {map.data, layout.width, layout.height, layout.stride, aspectWidth, aspectHeight}, width,
          height, format, out);
    } else {
      pixels::FitYuyvPicture({map.data, layout.width, layout.height, layout.limitedRange,
                              layout.stride, aspectWidth, aspectHeight},
                             width, height, format, out);
    }
    written = std::size_t{width} * height * 2;
  }
  gst_buffer_unmap(buffer, &map);
  return written;
}

FrameSlot::~FrameSlot() {
  // Under the lock like every other use, though no callback runs now.
  std::lock_guard lock(mutex_);
  if (newest_) {
    gst_buffer_unref(newest_);
  }
  if (newestCaps_) {
    gst_caps_unref(newestCaps_);
  }
  if (announcedCaps_) {
    gst_caps_unref(announcedCaps_);
  }
}

bool FrameSlot::Publish(GstBuffer* buffer, GstCaps* caps, std::int64_t captureNs) {
  gst_buffer_ref(buffer);
  GstBuffer* replaced = nullptr;
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    replaced = newest_;
    PublishLocked(buffer, caps, captureNs);
    // All under the lock, so that the stream's end, which takes it after the
    // pipeline stopped, is ordered after everything a callback did.
    first = CountLocked(newestLayout_.usable, caps);
    changed_.notify_all();
  }
  if (replaced) {
    gst_buffer_unref(replaced);
  }
  return first;
}

// Under mutex_: a frame a read can show is made, any other only counted
// and described. Whether it was the stream's first frame of either kind.
bool FrameSlot::CountLocked(bool usable, GstCaps* caps) {
  if (usable) {
    lastFrameTime_.store(Clock::now().time_since_epoch().count());
    framesMade_.fetch_add(1);
  } else {
    if (unusableText_.empty()) {
      unusableText_ = FrameUnusableText(caps ? caps : newestCaps_);
    }
    framesUnusable_.fetch_add(1);
  }
  return framesMade_.load() + framesUnusable_.load() == 1;
}

bool FrameSlot::Announce(GstCaps* caps) {
  std::lock_guard lock(mutex_);
  // The frame itself is pulled later; its caps say now whether a read can
  // show it.
  if (caps && caps != announcedCaps_) {
    announcedUsable_ = FrameLayoutFromCaps(caps).usable;
    gst_caps_replace(&announcedCaps_, caps);
  }
  const bool first = CountLocked(announcedUsable_, caps);
  announced_.fetch_add(1);
  sampleWaiting_.store(true);
  changed_.notify_all();
  return first;
}

bool FrameSlot::PublishPulled(GstBuffer* buffer, GstCaps* caps, std::int64_t captureNs,
                              std::uint32_t width, std::uint32_t height) {
  gst_buffer_ref(buffer);
  GstBuffer* replaced = nullptr;
  bool ofSize = false;
  {
    std::lock_guard lock(mutex_);
    replaced = newest_;
    PublishLocked(buffer, caps, captureNs);
    lastFrameTime_.store(Clock::now().time_since_epoch().count());
    ofSize = (width == 0 && height == 0) ||
             (newestLayout_.width == width && newestLayout_.height == height);
    changed_.notify_all();
  }
  if (replaced) {
    gst_buffer_unref(replaced);
  }
  return ofSize;
}

bool FrameSlot::WaitAnnounced(std::uint64_t seen, Clock::time_point until, const ReadEnd& end) {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, until, [&] {
    return end.Reached() || announced_.load() > seen;
  }) && !end.Reached();
}

// Under mutex_; the caller unrefs the frame it replaces.
void FrameSlot::PublishLocked(GstBuffer* buffer, GstCaps* caps, std::int64_t captureNs) {
  const std::int64_t arrivalNs = platform::MonotonicNowNs();
  if (caps && caps != newestCaps_) {
    newestLayout_ = FrameLayoutFromCaps(caps);
    gst_caps_replace(&newestCaps_, caps);
    stallLimit_.store(
        StreamStallLimit(newestLayout_.framesNumerator, newestLayout_.framesDenominator).count());
  }
  if (newest_ && newestSerial_ > deliveredSerial_) {
    ++skippedSinceRead_;
  }
  newest_ = buffer;
  ++newestSerial_;
  camera_core::FrameStamp& stamp = newestStamp_;
  stamp = {};
  const guint64 offset = GST_BUFFER_OFFSET(buffer);
  stamp.numbered = offset != GST_BUFFER_OFFSET_NONE;
  stamp.sequence = stamp.numbered ? offset : newestSerial_ - 1;
  stamp.captureNs = captureNs;
  stamp.arrivalNs = arrivalNs;
  stamp.corrupt = GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_CORRUPTED);
  stamp.frameDurationNs = FrameDurationNs(newestLayout_);
}

std::size_t FrameSlot::Read(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                            std::uint8_t* out, std::chrono::milliseconds wait, const ReadEnd& end,
                            camera_core::FrameStamp* stamp, bool* sourceSized) {
  GstBuffer* buffer = nullptr;
  FrameLayout layout;
  camera_core::FrameStamp taken;
  {
    std::unique_lock lock(mutex_);
    const auto undelivered = [&] {
      return newest_ && newestSerial_ > deliveredSerial_ && newestLayout_.usable;
    };
    const auto sized = [&] {
      return !sourceSized || !*sourceSized ||
             (newestLayout_.width == width && newestLayout_.height == height);
    };
    const bool ready =
        changed_.wait_for(lock, wait, [&] { return end.Reached() || (undelivered() && sized()); });
    if (end.Reached()) {
      return 0;
    }
    if (!ready) {
      if (!undelivered()) {
        return 0;
      }
      // The source did not take up the size it seemed to offer.
      *sourceSized = false;
    }
    // The read takes the slot's reference: a frame delivered is held by no
    // one, and its memory goes back to the source's pool at once.
    buffer = std::exchange(newest_, nullptr);
    layout = newestLayout_;
    deliveredSerial_ = newestSerial_;
    taken = newestStamp_;
    taken.skipped = skippedSinceRead_;
    skippedSinceRead_ = 0;
  }
  const std::size_t written = FrameFit(buffer, layout, width, height, format, out);
  gst_buffer_unref(buffer);
  if (written > 0 && stamp) {
    *stamp = taken;
  }
  return written;
}

std::string FrameSlot::UnusableText() {
  std::lock_guard lock(mutex_);
  return unusableText_;
}

void FrameSlot::SkipNewest() {
  std::lock_guard lock(mutex_);
  sampleWaiting_.store(false);
  deliveredSerial_ = newestSerial_;
}

void FrameSlot::Wake() {
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

}  // namespace gst_camera
