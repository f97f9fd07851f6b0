// --report=PATH.svg: at exit, a picture of the run: the frame intervals and
// the latency over time, a histogram of the intervals, the losses by cause,
// and the source, size and format, its numbers those of the total line.
#pragma once

#include <camera_core/frame_accounting.h>

#include <cstdint>
#include <string>
#include <vector>

#include "options/launcher_options.h"
#include "outputs/run_results.h"
#include "outputs/run_stats.h"

namespace launcher {

struct RunReportData {
  std::string source;        // what answered as the camera, e.g. "sim (30 fps)"
  FiguresList total;         // the total line's figures, as it shows them
  std::int64_t startNs = 0;  // the run's time 0, CLOCK_MONOTONIC
  std::vector<FrameSeriesPoint> series;
  FrameHistogram intervals;
  double nominalIntervalMs = 0;  // the source's own frame time, when the options say it
  RunVerdict verdict;            // the header: pass or fail, the checks, the provenance
};

// The SVG document. Pure.
std::string RenderRunReport(const RunReportData& data);

// At start-up: false with why when PATH's folder cannot take the report or
// PATH names another file of the run. Looks at the file system.
bool CheckReportPath(const LauncherOptions& options, std::string* error);

// Writes the report to PATH.part, then renames it to PATH, so a file with
// the name is whole; false with why (and no part file left).
bool WriteRunReport(const std::string& path, const RunReportData& data, std::string* error);

// At exit with --report: the report of the run whose total is given; a
// failure is one line on standard error and false (the run fails).
bool WriteReportOfRun(const LauncherOptions& options, const RunFigures& total, std::int64_t startNs,
                      const RunVerdict& verdict);

}  // namespace launcher
