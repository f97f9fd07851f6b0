// The camera drivers that answer as "CXM1:" (sim, null, raw) and their test
// seam, for the launcher and for tests. Each Activate replaces the camera
// registered before by this module.
#pragma once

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
};

// Each returns false and fills error (when given) with one line naming what
// failed and why; nothing is registered then.
bool ActivateSimCamera(const SimCameraOptions& options, std::string* error);
bool ActivateNullCamera(std::string* error);
// Reads the whole file now; reads then replay it as an endless loop of bytes.
bool ActivateRawCamera(const std::string& path, std::string* error);
// Removes whatever is registered as "CXM1:" and clears the request fault.
// Handles already open keep working until closed.
void DeactivateCamera();

// From now on every request to any open camera asks shouldFail(code) first;
// when it says true the request is refused with FALSE and lastError and
// changes nothing. An empty function removes the fault.
void SetCameraRequestFault(std::function<bool(DWORD code)> shouldFail,
                           DWORD lastError = ERROR_GEN_FAILURE);
