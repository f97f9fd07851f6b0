// What answers as the camera device "CXM1:", as the options chose it.
#include "camera_wiring.h"

#include <camera_drivers.h>
#include <gst_camera.h>

#include <report_failure.h>

namespace launcher {

bool ActivateChosenCamera(const CameraChoice& camera, std::string* error) {
  switch (camera.kind) {
    case CameraKind::Sim:
      return ActivateSimCamera(SimCameraOptions{camera.framesPerSecond, camera.dropEvery}, error);
    case CameraKind::Null:
      return ActivateNullCamera(error);
    case CameraKind::Raw: {
      RawCameraOptions raw;
      raw.path = camera.rawPath;
      raw.width = static_cast<std::uint32_t>(camera.rawWidth);
      raw.height = static_cast<std::uint32_t>(camera.rawHeight);
      raw.framesPerSecond = camera.rawFramesPerSecond;
      raw.limitedRange = camera.rawLimitedRange;
      return ActivateRawCamera(raw, error);
    }
    // Each starts GStreamer itself, so only the sources that need it do.
    case CameraKind::Gst:
      return ActivateGstCamera(camera.gstDescription, error);
    case CameraKind::V4l2:
      return ActivateV4l2Camera(camera.devicePath, error);
    case CameraKind::File:
      return ActivateFileCamera(camera.filePath, error);
    case CameraKind::None:
      return true;
  }
  return platform::ReportFailure(error, "unknown camera kind");
}

void InterruptCameras() { InterruptGstCameras(); }

void DeactivateChosenCamera(const CameraChoice& camera) {
  if (camera.kind != CameraKind::None) {
    DeactivateCamera();
  }
}

}  // namespace launcher
