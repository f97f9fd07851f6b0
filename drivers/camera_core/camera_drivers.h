// The camera drivers that answer as "CXM1:" (sim, null, raw) and their test
// seam, for the launcher and for tests. Each Activate replaces the camera
// registered before by this module.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <platform.h>

// What every one of them answers, per camera_protocol.h:
//   a property record that is not exactly 16 bytes with size 16, an unknown
//   property, a size that is odd in width, zero, or over
//   CAMERA_MAX_FRAME_BYTES, or an unknown format: FALSE, ERROR_INVALID_PARAMETER;
//   a read into fewer bytes than the current frame: FALSE,
//   ERROR_INSUFFICIENT_BUFFER, nothing written; an unknown control code:
//   FALSE, ERROR_NOT_SUPPORTED. A refused request changes nothing. Buffers a
//   request does not use are ignored. A read that delivers nothing (null, or
//   a dropped sim frame) returns TRUE with 0 bytes, as a device whose
//   transfer failed silently.

struct SimCameraOptions {
  int framesPerSecond = 30;  // 0: unpaced, each read returns at once
  int dropEvery = 0;         // N > 0: every Nth read delivers nothing
  int loseEvery = 0;         // N > 0: the sensor loses every Nth frame before the driver sees it
  int freezeEvery = 0;       // N > 1: every Nth frame repeats the picture of the one before
  int blackEvery = 0;        // N > 0: every Nth frame is black
  int startupMs = 0;         // the first frame after a start of capture comes this much later
};

// Each returns false and fills error (when given) with one line naming what
// failed and why; nothing is registered then.
bool ActivateSimCamera(const SimCameraOptions& options, std::string* error);
bool ActivateNullCamera(std::string* error);
// Maps the file now (a regular file only: a FIFO or device is refused at
// once, never waited on); reads then replay it as an endless loop of bytes.
bool ActivateRawCamera(const std::string& path, std::string* error);

// A raw file of whole YUV 4:2:2 frames (Y0 U Y1 V) of a known size.
inline constexpr std::uint32_t RAW_FRAME_MAX_SIDE = 8192;
struct RawCameraOptions {
  std::string path;
  std::uint32_t width = 0;  // 0 x 0: no size, the bytes as an endless loop
  std::uint32_t height = 0;
  int framesPerSecond = 0;    // 0: unpaced
  bool limitedRange = false;  // Y 16..235 and U, V 16..240, expanded to full range
};
// With a size, the file's length must be a whole number of frames; frame N
// of the file goes to the Nth read, looping, fitted to the size the tool
// asks for (aspect kept, centred, black borders) in its format.
bool ActivateRawCamera(const RawCameraOptions& options, std::string* error);
// The program is ending: every camera instance open now refuses its reads
// from here on with FALSE and ERROR_OPERATION_ABORTED, and a read waiting
// for its frame (a paced sensor's time, a stream's next frame) ends at once
// the same way. Such a read is no read of the camera's: it counts as no
// read, no empty read and no lost frame, since the frame it waited for was
// never made. A read already writing its frame delivers it. Instances opened
// later read as usual. Any thread.
void CutShortCameraReads();

// Removes whatever is registered as "CXM1:" and clears the request fault.
// Handles already open keep working until closed.
void DeactivateCamera();

// From now on every request to any open camera asks shouldFail(code) first;
// when it says true the request is refused with FALSE and lastError and
// changes nothing. An empty function removes the fault.
void SetCameraRequestFault(std::function<bool(DWORD code)> shouldFail,
                           DWORD lastError = ERROR_GEN_FAILURE);
