// What answers as the camera device "CXM1:", as the options chose it.
#pragma once

#include <string>

#include "options/camera_kinds.h"

namespace launcher {

// Registers the chosen camera (none: nothing). On failure fills error (when
// given) with a one-line reason and returns false.
bool ActivateChosenCamera(const CameraChoice& camera, std::string* error);
// The program is ending: a camera start-up or read that waits on a source
// returns at once, now and from then on. Any thread.
void InterruptCameras();
// Removes whatever ActivateChosenCamera registered.
void DeactivateChosenCamera(const CameraChoice& camera);

}  // namespace launcher
