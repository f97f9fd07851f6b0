// The glass-to-glass latency probe: the SDL window flashes black and white,
// and the frames of a camera that sees it tell how late each flash arrived.
// Run from --latency-probe and from the script command latency-probe N.
#pragma once

#include <string>
#include <vector>

#include "options/launcher_options.h"
#include "outputs/glass_figures.h"
#include "process/program_end.h"
#include "script/script_runner.h"

namespace launcher {

struct LatencyProbeSettings {
  int flashes = OPTION_LATENCY_FLASHES_DEFAULT;
  CameraRegion region;      // of the camera's picture; 0 x 0 the whole of it
  bool flashLines = false;  // a line on standard error for each flash seen (--stats)
};

struct LatencyProbeResult {
  bool failed = false;
  std::string error;    // why, when failed: "latency-probe: ..."
  std::string summary;  // the summary line, once every flash was shown
  GlassFigures figures;
};

// On a helper thread, with the main window up and capture running: shows
// each flash, times it and writes a line on standard error for each flash
// missed (and, with flashLines, each seen). The window shows the screen
// again at the end, whatever happened. Fails when no flash was seen, when
// the camera gives no frame or none with the region in it, or when the
// program ends first.
LatencyProbeResult RunLatencyProbe(const LatencyProbeSettings& settings, const ProgramEnd& end);

// --latency-probe: waits for the main window, starts capture as the capture
// key does, runs the probe and writes its summary on standard error.
ScriptOutcome RunLatencyProbeOption(const LatencyProbeSettings& settings, const ProgramEnd& end);

// The script's latency-probe N, with the options' region and --stats for
// the flash lines.
decltype(ScriptLimits::latencyProbe) LatencyProbeCommand(const LauncherOptions& options);

}  // namespace launcher
