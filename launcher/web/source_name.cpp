// The camera's name for the web side, as --camera names it.
#include "web/source_name.h"

namespace launcher {

std::string CameraSourceName(const CameraChoice& camera) {
  switch (camera.kind) {
    case CameraKind::Sim:
      return "sim";
    case CameraKind::Null:
      return "null";
    case CameraKind::Raw:
      return "raw:" + camera.rawPath;
    case CameraKind::None:
      return "none";
    case CameraKind::Gst:
      return "gst:" + camera.gstDescription;
    case CameraKind::V4l2:
      return "v4l2:" + camera.devicePath;
    case CameraKind::File:
      return "file:" + camera.filePath;
  }
  return "unknown";
}

}  // namespace launcher
