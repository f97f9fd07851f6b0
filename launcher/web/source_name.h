// What answers as the camera, named as --camera names it, for /state and
// the metrics' source label, and its promised frame interval for /history.
#pragma once

#include <string>

#include "options/launcher_options.h"

namespace launcher {

std::string CameraSourceName(const CameraChoice& camera);

// The interval between frames the chosen source's rate promises, 0 when the
// command line does not say (a live source keeps its own).
double NominalIntervalMs(const CameraChoice& camera);

}  // namespace launcher
