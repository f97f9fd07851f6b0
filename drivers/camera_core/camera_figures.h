// What the cameras did since the last activation: reads, delivered frames,
// empty reads and the size and format of the latest read; and the hook that
// hands every delivered frame to its observers (the recorder, the latency
// probe). Counted in the shared read path, so every driver is counted alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame_stamp.h"

struct CameraFigures {
  std::uint64_t reads = 0;      // read requests that were answered (delivered + empty)
  std::uint64_t delivered = 0;  // reads that delivered a frame
  std::uint64_t empty = 0;      // reads that delivered nothing
  std::uint32_t width = 0;      // of the latest read, or of the last instance opened;
  std::uint32_t height = 0;     // 0 x 0 while no camera instance has been opened
  std::uint32_t format = 0;     // CAMERA_FORMAT_YUV, CAMERA_FORMAT_RGB, or 0
};

// Any thread, never waits. reads is always delivered + empty.
CameraFigures ReadCameraFigures();
// Back to zero, with the frame accounting; also done by every Activate*Camera.
void ResetCameraFigures();

struct DeliveredFrame {
  const std::uint8_t* bytes;
  std::size_t size;  // width x height x 2
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t format;
  camera_core::FrameStamp stamp;  // what the source knew of the frame
};

class DeliveredFrameObserver {
 public:
  virtual ~DeliveredFrameObserver() = default;
  // On the reading thread, right after the bytes were written into the
  // reader's buffer and before the read returns: keep it short, never wait,
  // never throw. bytes is valid only during the call.
  virtual void OnFrameDelivered(const DeliveredFrame& frame) noexcept = 0;
};

// How many observers can watch at once: a fixed few, so that the read path
// walks a small array and never takes a lock.
inline constexpr std::size_t DELIVERED_FRAME_OBSERVERS_MAX = 4;

// Adds an observer of every read that delivers a frame, on any camera, from
// the next read on. False when it is null, is there already, or every slot
// is taken.
bool AddDeliveredFrameObserver(DeliveredFrameObserver* observer);
// Takes it away (nothing when it is not there). Returns once no read is
// still inside it and none will call it again, so it may then be destroyed.
void RemoveDeliveredFrameObserver(DeliveredFrameObserver* observer);
