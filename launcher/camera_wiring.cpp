// What answers as the camera device "CXM1:", as the options chose it.
#include "camera_wiring.h"

#include <camera_core/camera_drivers.h>
#include <gst_camera/gst_camera.h>

namespace launcher {

bool ActivateChosenCamera(const CameraChoice& camera, std::string* error) {
  return FindCameraKind(camera.kind).activate(camera, error);
}

void InterruptCameras() { InterruptGstCameras(); }

void DeactivateChosenCamera(const CameraChoice& camera) {
  if (camera.kind != CameraKind::None) {
    DeactivateCamera();
  }
}

}  // namespace launcher
