// How bright a camera frame is: the mean luma of the frame or of a region of
// it, for each format the cameras deliver.
#pragma once

#include <camera_core/camera_figures.h>

#include <optional>

#include "options/launcher_options.h"

namespace launcher {

// The mean luma (0 black .. 255 white) of the region of frame (camera
// pixels; 0 x 0 the whole frame). YUV 4:2:2 (Y0 U Y1 V): the Y bytes as they
// stand. RGB 5-5-5, high byte first: BT.601's luma of the channels, each
// widened to 0..255. Nothing when the region does not lie wholly inside the
// frame, or the frame holds no pixel of it.
std::optional<double> MeanLuma(const DeliveredFrame& frame, const CameraRegion& region);

}  // namespace launcher
