// The state of one open camera instance, behind the driver's Open handle.
#pragma once

#include <chrono>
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
};

}  // namespace camera_core
