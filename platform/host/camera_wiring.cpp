// What answers as the camera device "CXM1:", as the options chose it.
#include "camera_wiring.h"

#include <camera_drivers.h>

namespace launcher {

bool ActivateChosenCamera(const CameraChoice& camera, std::string& error) {
  switch (camera.kind) {
    case CameraKind::Sim:
      return ActivateSimCamera(SimCameraOptions{camera.framesPerSecond, camera.dropEvery}, &error);
    case CameraKind::Null:
      return ActivateNullCamera(&error);
    case CameraKind::Raw:
      return ActivateRawCamera(camera.rawPath, &error);
    case CameraKind::None:
      return true;
  }
  error = "unknown camera kind";
  return false;
}

void DeactivateChosenCamera(const CameraChoice& camera) {
  if (camera.kind != CameraKind::None) DeactivateCamera();
}

}  // namespace launcher
