// The run report's header: PASS or FAIL in large type, each check with what
// it got, the exit status and its line, the version, the command line, the
// start time (UTC) and the length of the run.
#pragma once

#include "outputs/run_results.h"
#include "verdicts/svg_writer.h"

namespace launcher {

// How tall the header is for this verdict, in pixels.
double VerdictHeaderHeight(const RunVerdict& verdict);

// Draws it at the page's top.
void DrawVerdictHeader(SvgWriter& svg, const RunVerdict& verdict);

}  // namespace launcher
