// The part every camera driver shares: the requests of camera_protocol.h,
// their validation, the frame settings, pacing and dropped reads. A driver
// only supplies the bytes of each frame.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <camera_protocol.h>
#include <platform.h>

#include "frame_stamp.h"

namespace camera_core {

// What one read asks a frame source for.
struct FrameRequest {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t format;  // CAMERA_FORMAT_YUV or CAMERA_FORMAT_RGB
  // The frame's slot on the sensor's clock: 0 for the first read of an
  // open instance, then one more for each frame the sensor made since
  // (read, replaced before a read took it, or lost).
  std::uint64_t sequence;
  std::uint64_t streamOffset;  // bytes of every earlier frame of the instance
  // CLOCK_MONOTONIC: when a paced camera's frame is due; FRAME_TIME_UNKNOWN
  // for an unpaced one.
  std::int64_t dueNs;
  // The first read of a start of capture: the first read of the instance,
  // or the first from a thread other than the one that read before (the
  // tool starts a new capture worker for each start).
  bool captureStart = false;
  // Raised when the instance's reads are cut short (the program is ending):
  // a source waiting for its frame gives up at once, writing nothing.
  const std::atomic<bool>* cutShort = nullptr;
};

// Shared by every instance opened while it is registered, and called from
// any thread at once, so it keeps no per-read state of its own.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Writes width x height x 2 bytes at out, or nothing; returns the count.
  // stamp arrives default-made; a source sets what it knows of the frame.
  virtual std::size_t Fill(const FrameRequest& request, std::uint8_t* out,
                           FrameStamp* stamp) const = 0;
  // How many of the sensor's frame slots before `slot` it loses before the
  // driver sees them: a lost slot keeps its time, and no read gets it.
  virtual std::uint64_t LostBefore(std::uint64_t /*slot*/) const { return 0; }
  // Reads waiting for a frame look at their request's cutShort again.
  virtual void WakeReads() const {}
};

struct FramePacing {
  int framesPerSecond = 0;  // 0: unpaced
  int dropEvery = 0;        // N > 0: every Nth read delivers nothing
};

// Registers the source as "CXM1:", replacing the camera this module
// registered before. On failure fills error (when given) and returns false.
bool ActivateCameraSource(std::shared_ptr<const FrameSource> source, const FramePacing& pacing,
                          std::string* error);

// The figures of camera_figures.h: an instance's size and format as opened
// or changed (a change shows before the next read),
// and a read answered with `written` bytes at out (0: it delivered nothing)
// and the source's stamp of that frame.
void NoteCameraSettings(std::uint32_t width, std::uint32_t height, std::uint32_t format);
void NoteFrameRead(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                   const std::uint8_t* bytes, std::size_t written, const FrameStamp& stamp);

}  // namespace camera_core
