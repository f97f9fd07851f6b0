// The state of one open camera instance, behind the driver's Open handle.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "camera_core.h"

namespace camera_core {

class CameraInstance {
 public:
  CameraInstance(std::shared_ptr<const FrameSource> source, const FramePacing& pacing);

  // The driver's IOControl entry. Safe to call from two threads at once.
  BOOL Request(DWORD code, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
               DWORD* bytesReturned);

  // From now on every read is refused with ERROR_OPERATION_ABORTED, and a
  // read waiting for its frame ends at once the same way: the device is
  // going away, so no frame is wanted. A read already writing its frame
  // finishes and delivers it. Any thread.
  void CutShortReads();

 private:
  using Clock = std::chrono::steady_clock;
  struct Size {
    std::uint32_t width;
    std::uint32_t height;
  };
  struct Settings {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t format;
  };

  BOOL SetProperty(const BYTE* in, DWORD inSize);
  BOOL Apply();
  BOOL ReadFrame(BYTE* out, DWORD outSize, DWORD* bytesReturned);
  Settings CurrentSettings() const;
  struct SensorSlot {
    std::uint64_t number = 0;
    std::uint64_t skipped = 0;             // frames made since the last read that no read took
    std::optional<Clock::time_point> due;  // paced cameras only
  };
  SensorSlot NextSensorSlot();  // under timingMutex_
  // Waits for a paced frame's time; false when the reads were cut short.
  bool WaitUntilDue(Clock::time_point due);
  bool SlotKept(std::uint64_t slot) const;

  const std::shared_ptr<const FrameSource> source_;
  const FramePacing pacing_;

  mutable std::mutex settingsMutex_;
  Settings settings_;
  std::optional<Size> pendingSize_;  // takes effect at IOCTL_CAMERA_APPLY

  std::mutex timingMutex_;
  std::optional<Clock::time_point> sensorStart_;  // slot 0's time
  std::uint64_t nextSlot_ = 0;
  std::uint64_t reads_ = 0;
  std::uint64_t skippedUntold_ = 0;
  std::uint64_t streamOffset_ = 0;
  std::uint64_t lastReader_ = 0;  // ReaderNumber() of the thread that read last; 0: none yet

  std::atomic<bool> cutShort_{false};
  std::mutex pacingMutex_;  // only for the wake of a pacing wait
  std::condition_variable pacingWake_;
};

}  // namespace camera_core
