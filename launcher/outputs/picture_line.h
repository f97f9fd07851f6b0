// The picture line: the picture figures of the latest frame measured, as
// `picture: luma_mean=118.4 clip_low_pct=0.0 ...`, and the same figures as
// key and value pairs for `expect`, /state and /metrics.
#pragma once

#include <camera_core/frame_checks.h>

#include <string>
#include <utility>
#include <vector>

namespace launcher {

// In the line's order; each value "-" while no frame was measured (or the
// check region missed the frame).
std::vector<std::pair<std::string, std::string>> ListPictureFigures(
    const frame_checks::PictureFigures& figures);
std::string FormatPictureLine(const frame_checks::PictureFigures& figures);

}  // namespace launcher
