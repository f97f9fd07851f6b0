// What answers as the camera device "CXM1:", as the options chose it, and
// the program's end reaching its reads.
#include "camera_wiring.h"

#include <camera_core/camera_drivers.h>
#include <gst_camera/gst_camera.h>
#include <platform_seams.h>

namespace launcher {

bool ActivateChosenCamera(const CameraChoice& camera, std::string* error) {
  if (!FindCameraKind(camera.kind).activate(camera, error)) {
    return false;
  }
  // Once the tool's loop has taken its quit message, it only waits for its
  // capture worker to leave and closes the device: the read the worker is
  // in would wait for a frame nobody will see.
  platform::SetQuitHook(&CutShortCameraReads);
  return true;
}

void InterruptCameras() {
  // Reads first: a read that the streams' interruption wakes is then cut
  // short, not taken for one that delivered nothing.
  CutShortCameraReads();
  InterruptGstCameras();
}

void DeactivateChosenCamera(const CameraChoice& camera) {
  platform::SetQuitHook(nullptr);
  if (camera.kind != CameraKind::None) {
    DeactivateCamera();
  }
}

}  // namespace launcher
