// The camera drivers that answer as "CXM1:" (sim, null, raw) and their test
// seam, for the launcher and for tests. Each Activate replaces the camera
// registered before by this module.
#pragma once

#include <functional>
#include <string>

#include <platform.h>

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
