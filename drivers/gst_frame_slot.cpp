// The newest frame of a pipeline: its layout from the caps, the slot that
// keeps it between the streaming thread and the readers, and its fit.
#include "gst_frame_slot.h"

// The platform's header first: GLib defines TRUE and FALSE as macros only
// where they are not defined yet.
#include <camera_protocol.h>

#include <gst/video/video.h>

#include "frame_fit.h"
#include "gst_stream_watch.h"

namespace gst_camera {

FrameLayout FrameLayoutFromCaps(GstCaps* caps) {
  FrameLayout layout;
  GstVideoInfo info;
  if (!caps || !gst_video_info_from_caps(&info, caps)) {
    return layout;
  }
  // The frame rate is filled in before the checks below, so even a layout returned as not usable
  // carries it, and Publish takes the stall limit from it.
  layout.framesNumerator = GST_VIDEO_INFO_FPS_N(&info);
  layout.framesDenominator = GST_VIDEO_INFO_FPS_D(&info);
  const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
  if ((format != GST_VIDEO_FORMAT_YUY2 && format != GST_VIDEO_FORMAT_BGRx) ||
      GST_VIDEO_INFO_WIDTH(&info) < 2 || GST_VIDEO_INFO_HEIGHT(&info) < 1 ||
      GST_VIDEO_INFO_PAR_N(&info) <= 0 || GST_VIDEO_INFO_PAR_D(&info) <= 0) {
    return layout;
  }
  // The width is rounded down to even, as two YUY2 pixels share one pair of chroma samples: 641
  // becomes 640. The check above asks for at least 2, so this cannot give 0.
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

std::string FrameUnusableText(GstCaps* caps) {
  GstVideoInfo info;
  if (!caps || !gst_video_info_from_caps(&info, caps)) {
    return "frames of caps that are no video the camera can read";
  }
  // These are the size limits of FrameLayoutFromCaps; the other wording covers an unread format as
  // well as a pixel aspect that is not positive.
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
  // The last row may come without its padding: 638 x 2 in YUY2 with a stride of 1280 needs 1280 +
  // 1276 = 2556 bytes, not 2560.
  if (layout.stride >= rowBytes && map.size >= layout.stride * (layout.height - 1) + rowBytes) {
    std::uint32_t aspectWidth = 0;
    std::uint32_t aspectHeight = 0;
    // Non-square pixels widen or narrow the picture; an absurd ratio in
    // the caps is taken as square.
    if (layout.aspectNumerator != layout.aspectDenominator && layout.aspectNumerator <= 1000 &&
        layout.aspectDenominator <= 1000) {
      // For 720 x 576 with pixels of 16:15 this gives 11520 x 8640, a 4:3 picture. Square pixels
      // leave both values at 0.
      aspectWidth = static_cast<std::uint32_t>(std::uint64_t{layout.width} *
                                               static_cast<std::uint64_t>(layout.aspectNumerator));
      aspectHeight = static_cast<std::uint32_t>(
          std::uint64_t{layout.height} * static_cast<std::uint64_t>(layout.aspectDenominator));
    }
    if (layout.rgb) {
      camera_core::FitBgrxPicture(
          {map.data, layout.width, layout.height, layout.stride, aspectWidth, aspectHeight}, width,
          height, format, out);
    } else {
      camera_core::FitYuyvPicture({map.data, layout.width, layout.height, layout.limitedRange,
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
}

void FrameSlot::Publish(GstBuffer* buffer, GstCaps* caps) {
  gst_buffer_ref(buffer);
  GstBuffer* replaced = nullptr;
  {
    std::lock_guard lock(mutex_);
    // Comparing pointers is enough: the slot holds a reference to the caps it knows, so their
    // address cannot pass to other caps meanwhile. Null caps keep the former layout.
    if (caps && caps != newestCaps_) {
      newestLayout_ = FrameLayoutFromCaps(caps);
      gst_caps_replace(&newestCaps_, caps);
      stallLimit_.store(
          StreamStallLimit(newestLayout_.framesNumerator, newestLayout_.framesDenominator).count());
    }
    replaced = newest_;
    newest_ = buffer;
    // The serial counts unusable frames too, unlike framesMade_; it only tells readers whether the
    // newest frame was delivered.
    ++newestSerial_;
    // All under the lock, so that the stream's end, which takes it after the
    // pipeline stopped, is ordered after everything a callback did.
    if (newestLayout_.usable) {
      // The time is stored before the count rises, so a watcher that reads the count first never
      // pairs a new frame with an older arrival time and takes it for a stall.
      lastFrameTime_.store(Clock::now().time_since_epoch().count());
      framesMade_.fetch_add(1);
    } else {
      // The first description stays, even if later caps are unusable in another way.
      if (unusableText_.empty()) {
        unusableText_ = FrameUnusableText(caps ? caps : newestCaps_);
      }
      framesUnusable_.fetch_add(1);
    }
    changed_.notify_all();
  }
  // Released outside the lock, since dropping the last reference can free the buffer, and readers
  // need not wait for that.
  if (replaced) {
    gst_buffer_unref(replaced);
  }
}

std::size_t FrameSlot::Read(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                            std::uint8_t* out, std::chrono::milliseconds wait,
                            const std::atomic<bool>& interrupted) {
  GstBuffer* buffer = nullptr;
  FrameLayout layout;
  {
    std::unique_lock lock(mutex_);
    // An unusable newest frame has already replaced the usable one before it, so the read goes on
    // waiting.
    const bool ready = changed_.wait_for(lock, wait, [&] {
      return interrupted.load() ||
             (newest_ && newestSerial_ > deliveredSerial_ && newestLayout_.usable);
    });
    if (!ready || interrupted.load()) {
      return 0;
    }
    // The reference and the layout copy let the fit run without the lock, while Publish may
    // already replace the frame.
    buffer = gst_buffer_ref(newest_);
    layout = newestLayout_;
    // Marked before the fit, so a frame whose fit fails is not tried again, and two readers never
    // get the same one.
    deliveredSerial_ = newestSerial_;
  }
  const std::size_t written = FrameFit(buffer, layout, width, height, format, out);
  gst_buffer_unref(buffer);
  return written;
}

std::string FrameSlot::UnusableText() {
  std::lock_guard lock(mutex_);
  return unusableText_;
}

void FrameSlot::SkipNewest() {
  std::lock_guard lock(mutex_);
  // Only the serial moves; the buffer stays referenced until the next Publish or the destructor.
  deliveredSerial_ = newestSerial_;
}

void FrameSlot::Wake() {
  // Without the lock, the notification could fall between a reader's look at its flag and its
  // sleep, and be lost. The flag must be set before this call.
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

}  // namespace gst_camera
