// The camera's name for the web side, as --camera names it: the kind's
// prefix from the camera kinds table, and the path or pipeline it reads.
#include "web/source_name.h"

#include "base/hide_passwords.h"
#include "options/camera_kinds.h"

namespace launcher {

std::string CameraSourceName(const CameraChoice& camera) {
  const std::string name(FindCameraKind(camera.kind).prefix);
  switch (camera.kind) {
    case CameraKind::Raw:
      return name + ":" + camera.raw.path;
    case CameraKind::Gst:
      // Anyone who reaches the server reads this: an RTSP password stays out.
      return name + ":" + HidePasswords(camera.gstDescription);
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

}  // namespace launcher
