// The camera's name for the web side, as --camera names it: the kind's
// prefix from the camera kinds table, and the path or pipeline it reads.
#include "web/source_name.h"

#include "options/camera_kinds.h"

namespace launcher {

std::string CameraSourceName(const CameraChoice& camera) {
  std::string name(FindCameraKind(camera.kind).prefix);
  switch (camera.kind) {
    case CameraKind::Raw:
      return name + ":" + camera.raw.path;
    case CameraKind::Gst:
      return name + ":" + camera.gstDescription;
    case CameraKind::V4l2:
      return name + ":" + camera.devicePath;
    case CameraKind::File:
      return name + ":" + camera.filePath;
    case CameraKind::Sim:
    case CameraKind::Null:
    case CameraKind::None:
      break;
  }
  return name;
}

double NominalIntervalMs(const CameraChoice& camera) {
  int fps = 0;
  if (camera.kind == CameraKind::Sim) {
    fps = camera.sim.framesPerSecond;
  } else if (camera.kind == CameraKind::Raw) {
    fps = camera.raw.framesPerSecond;
  }
  return fps > 0 ? 1000.0 / fps : 0;
}

}  // namespace launcher
