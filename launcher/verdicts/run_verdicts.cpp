// Writing the run's JUnit and JSON summary at exit.
#include "verdicts/run_verdicts.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/line_output.h"
#include "base/whole_file.h"
#include "verdicts/run_junit.h"
#include "verdicts/run_report.h"
#include "verdicts/run_summary.h"

namespace launcher {
namespace {

// Prepares the latency probe's figures for the verdict and writes the verdict files the options
// ask for. One helper does the writing for both formats, taking the formatter as a function
// pointer, and turns a failed write or a lack of memory into a line on standard error.
std::string Milliseconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

void WriteOne(const char* option, const std::string& path, const RunVerdict& verdict,
              std::string (*format)(const RunVerdict&)) {
  // An empty path means the option was not given, so nothing is formatted.
  if (path.empty()) {
    return;
  }
  const std::string fail = std::string("csi_app: ") + option + "=" + path + ": cannot write: ";
  try {
    if (WriteWholeFile(path, format(verdict))) {
      return;
    }
    // A call placed between the failed write and this line could replace the errno reported here.
    WriteWholeLine(STDERR_FILENO, fail + std::strerror(errno));
  } catch (const std::bad_alloc&) {
    WriteWholeLine(STDERR_FILENO, fail + "out of memory");
  }
}

}  // namespace

FiguresList ProbeFigures(const GlassFigures& glass) {
  // No flashes gives an empty list; flashes of which none was seen give every row, with "-" for
  // each time.
  if (glass.flashes == 0) {
    return {};
  }
  const bool seen = glass.seen > 0;
  FiguresList figures = {
      {"flashes", std::to_string(glass.flashes)},
      {"seen", std::to_string(glass.seen)},
      {"glass_p50_ms", seen ? Milliseconds(glass.p50Ms) : "-"},
      {"glass_p99_ms", seen ? Milliseconds(glass.p99Ms) : "-"},
      {"glass_max_ms", seen ? Milliseconds(glass.maxMs) : "-"},
  };
  // The stages in the probe's order; one whose end the source did not give
  // is merged into the next, so it has no figure of its own.
  constexpr const char* STAGES[FLASH_STAGE_COUNT] = {"camera", "transport", "wait", "draw"};
  // Indexed like STAGES, so both must change together. Without the arrival bound, for example,
  // stage_transport_p50_ms is "-" while stage_wait_p50_ms still has its number.
  const bool known[FLASH_STAGE_COUNT] = {glass.bounds.capture, glass.bounds.arrival, true,
                                         glass.bounds.draw};
  for (int stage = 0; stage < FLASH_STAGE_COUNT; ++stage) {
    figures.emplace_back(std::string("stage_") + STAGES[stage] + "_p50_ms",
                         seen && known[stage] ? Milliseconds(glass.stageP50Ms[stage]) : "-");
  }
  return figures;
}

void WriteVerdictFiles(const LauncherOptions& options, const RunVerdict& verdict) {
  // A write that fails here does not stop the next one, since WriteOne reports it and returns.
  WriteOne("--junit", options.junitPath, verdict, &FormatRunJunit);
  WriteOne("--summary", options.summaryPath, verdict, &FormatRunSummary);
}

}  // namespace launcher
