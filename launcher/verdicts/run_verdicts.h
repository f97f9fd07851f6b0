// At exit: the verdict files of the run (--junit, --summary), each written
// whole; a file that cannot be written is one line on standard error.
#pragma once

#include "options/launcher_options.h"
#include "outputs/run_results.h"

namespace launcher {

// The figures of the last latency probe for the verdicts: flashes, seen and
// the glass-to-glass spread; empty when no probe ran.
FiguresList ProbeFigures(const GlassFigures& glass);

void WriteVerdictFiles(const LauncherOptions& options, const RunVerdict& verdict);

}  // namespace launcher
