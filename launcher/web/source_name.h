// What answers as the camera, named as --camera names it, for /state and
// the metrics' source label.
#pragma once

#include <string>

#include "options/launcher_options.h"

namespace launcher {

std::string CameraSourceName(const CameraChoice& camera);

}  // namespace launcher
