// The latency probe's look at the camera: a delivered-frame observer that
// turns each frame into its mean luma and a time, for the probe's thread.
#include "probe/flash_watch.h"

#include <monotonic_clock.h>
#include <platform_seams.h>

#include "probe/frame_luma.h"

namespace launcher {

void StampTime(const camera_core::FrameStamp& stamp, std::int64_t readNs, LumaSample& sample) {
  sample.captureNs = stamp.captureNs;
  sample.arrivalNs = stamp.arrivalNs;
  sample.readNs = readNs;
  if (stamp.captureNs != camera_core::FRAME_TIME_UNKNOWN) {
    sample.timeNs = stamp.captureNs;
    sample.kind = FrameTimeKind::Capture;
  } else if (stamp.arrivalNs != camera_core::FRAME_TIME_UNKNOWN) {
    sample.timeNs = stamp.arrivalNs;
    sample.kind = FrameTimeKind::Arrival;
  } else {
    sample.timeNs = readNs;
    sample.kind = FrameTimeKind::Read;
  }
}

void FlashWatch::OnFrameDelivered(const DeliveredFrame& frame) noexcept {
  // Before the luma is summed, so a read time does not include that work.
  const std::int64_t readNs = platform::MonotonicNowNs();
  LumaSample sample;
  StampTime(frame.stamp, readNs, sample);
  sample.screenVersion = platform::ScreenVersion();
  sample.width = frame.width;
  sample.height = frame.height;
  const std::optional<double> luma = MeanLuma(frame, region_);
  sample.inRegion = luma.has_value();
  sample.luma = luma.value_or(0);
  {
    std::lock_guard lock(mutex_);
    if (count_ == QUEUE_SIZE) {
      first_ = (first_ + 1) % QUEUE_SIZE;
      --count_;
    }
    queue_[(first_ + count_) % QUEUE_SIZE] = sample;
    ++count_;
  }
  arrived_.notify_one();
}

std::optional<LumaSample> FlashWatch::Next(std::chrono::nanoseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_for(lock, timeout, [this] { return count_ > 0; })) {
    return std::nullopt;
  }
  const LumaSample sample = queue_[first_];
  first_ = (first_ + 1) % QUEUE_SIZE;
  --count_;
  return sample;
}

}  // namespace launcher
