// --junit=PATH.xml: at exit, the run as JUnit XML for a CI job: one suite,
// a case per expect, sweep row and cycles command, and the run itself (its
// exit status), each failure with its message.
#pragma once

#include <string>

#include "outputs/run_results.h"

namespace launcher {

// The document. Pure.
std::string FormatRunJunit(const RunVerdict& verdict);

}  // namespace launcher
