// The content checks of every delivered frame, counted in the shared read
// path as the camera figures are: repeated, frozen and dark frames, the
// time from a start of capture to its first frame and from a new mode to
// its first frame, the warm-up after each start, and the picture figures of
// the latest frame over the check region.
#pragma once

#include <cstdint>

#include "frame_signature.h"

struct FrameCheckSettings {
  // The first this many frames after each start of capture are delivered
  // and counted as such, but left out of the timing, health and picture
  // figures.
  std::uint32_t warmUpFrames = 0;
  frame_checks::PictureRect region;  // 0 x 0: the whole picture
};
// Any thread; holds from the next frame on, across camera activations.
void SetFrameCheckSettings(const FrameCheckSettings& settings);

struct FrameHealth {
  std::uint64_t checked = 0;      // delivered frames past their warm-up
  std::uint64_t repeated = 0;     // checked frames whose signature equals the one before
  std::uint64_t dark = 0;         // checked frames of sampled mean luma under 16
  double frozenMaxMs = 0;         // longest time from a picture to its last repeat
  std::uint64_t starts = 0;       // starts of capture seen
  std::uint64_t firstFrames = 0;  // starts that delivered a first frame
  double firstFrameMs = 0;        // of the latest such start
  double firstFrameMaxMs = 0;
  std::uint64_t switches = 0;  // new modes that delivered a frame in that mode
  double switchMs = 0;         // of the latest
  double switchMaxMs = 0;
  // The frames of the capture running now (since its start), and the
  // source's times of its first and latest (capture, else arrival, else
  // read; CLOCK_MONOTONIC): the rate the camera gave in this run.
  std::uint64_t runFrames = 0;
  std::int64_t runFirstNs = 0;
  std::int64_t runLastNs = 0;
};
// Any thread; a short copy under the checks' lock.
FrameHealth ReadFrameHealth();

struct MeasuredPicture {
  frame_checks::PictureFigures figures;
  std::uint64_t serial = 0;  // grows by one at each measurement
};
// The figures of the latest frame measured: every checked frame at least
// PICTURE_MEASURE_PERIOD_MS after the one measured before, and the next
// checked frame whenever one is asked for.
// Once a second: the picture line's own pace.
inline constexpr int PICTURE_MEASURE_PERIOD_MS = 1000;
MeasuredPicture ReadPictureFigures();
// Asks for the next checked frame to be measured and waits for it at most
// timeoutMs; false (and *picture untouched) when none came in time.
bool MeasureNextPicture(int timeoutMs, MeasuredPicture* picture);

namespace camera_core {

// From the read path (camera_requests.cpp): a read that begins a capture,
// at startNs; a size or format that took effect, different from the one
// before; a delivered frame, whose bytes are checked. CheckDeliveredFrame
// says whether the frame is past its warm-up (its timings count).
void NoteCaptureStart(std::int64_t startNs);
void NoteModeApplied(std::uint32_t width, std::uint32_t height, std::uint32_t format);
bool CheckDeliveredFrame(const frame_checks::FrameView& frame, std::int64_t sourceTimeNs);
// Back to nothing, with the camera figures; the settings stay.
void ResetFrameChecks();

}  // namespace camera_core
