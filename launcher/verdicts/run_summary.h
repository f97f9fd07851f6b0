// --summary=PATH.json: at exit, the run as JSON for a farm's scripts: its
// provenance, verdict and exit status, every total (unknown null), the
// picture figures, the sweep rows, the probe's stages and each check.
#pragma once

#include <string>

#include "outputs/run_results.h"

namespace launcher {

// The document, ending in a newline. Pure.
std::string FormatRunSummary(const RunVerdict& verdict);

}  // namespace launcher
