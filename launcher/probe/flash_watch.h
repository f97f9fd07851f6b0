// What the latency probe sees of the camera: each delivered frame's mean
// luma and the best time known of it, taken as the frame is read and handed
// to the probe's thread.
#pragma once

#include <camera_core/camera_figures.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "options/launcher_options.h"
#include "outputs/glass_figures.h"

namespace launcher {

struct LumaSample {
  double luma = 0;          // of the watched region, 0..255
  std::int64_t timeNs = 0;  // CLOCK_MONOTONIC
  FrameTimeKind kind = FrameTimeKind::Read;
  bool inRegion = true;     // false: the region does not lie inside this frame
  std::uint32_t width = 0;  // of the frame
  std::uint32_t height = 0;
  // Every time known of the frame, for the stages of a flash: capture and
  // arrival as the source gave them (negative when unknown), and the moment
  // the probe saw it read.
  std::int64_t captureNs = camera_core::FRAME_TIME_UNKNOWN;
  std::int64_t arrivalNs = camera_core::FRAME_TIME_UNKNOWN;
  std::int64_t readNs = 0;
  // The screen's version as the frame was read: its picture is a later one.
  std::uint64_t screenVersion = 0;
};

// The best time the stamp knows of a frame, or readNs when it knows none;
// and each of its times.
void StampTime(const camera_core::FrameStamp& stamp, std::int64_t readNs, LumaSample& sample);

class FlashWatch final : public DeliveredFrameObserver {
 public:
  explicit FlashWatch(const CameraRegion& region) : region_(region) {}

  // On the reading thread: the luma is taken there (the frame is gone after
  // the call) and queued; never waits but for the queue's short lock.
  void OnFrameDelivered(const DeliveredFrame& frame) noexcept override;

  // The oldest sample not taken yet, waiting for one at most timeout.
  std::optional<LumaSample> Next(std::chrono::nanoseconds timeout);

 private:
  // Some seconds of frames at camera rates; the probe takes each at once,
  // so the oldest are let go only if it stalls.
  static constexpr std::size_t QUEUE_SIZE = 256;

  const CameraRegion region_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::array<LumaSample, QUEUE_SIZE> queue_{};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

}  // namespace launcher
