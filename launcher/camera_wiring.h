// What answers as the camera device "CXM1:", as the options chose it.
#pragma once

#include <string>

#include "options/camera_kinds.h"

namespace launcher {

// Registers the chosen camera (none: nothing), its reads cut short once the
// tool's loop takes its quit message. On failure fills error (when given)
// with a one-line reason and returns false.
bool ActivateChosenCamera(const CameraChoice& camera, std::string* error);
// The program is ending: a camera start-up that waits on a source returns
// at once, and reads are cut short (CutShortCameraReads), now and from then
// on. Any thread.
void InterruptCameras();
// Removes whatever ActivateChosenCamera registered.
void DeactivateChosenCamera(const CameraChoice& camera);

}  // namespace launcher
