// Writing the run's JUnit and JSON summary at exit.
#include "outputs/run_verdicts.h"

#include <unistd.h>

#include <cstdio>
#include <new>

#include "outputs/line_output.h"
#include "outputs/run_junit.h"
#include "outputs/run_report.h"
#include "outputs/run_summary.h"

namespace launcher {
namespace {

std::string Milliseconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

void WriteOne(const char* option, const std::string& path, const RunVerdict& verdict,
              std::string (*format)(const RunVerdict&)) {
  if (path.empty()) {
    return;
  }
  std::string error;
  try {
    if (WriteWholeFile(option, path, format(verdict), &error)) {
      return;
    }
  } catch (const std::bad_alloc&) {
    error = std::string(option) + "=" + path + ": cannot write: out of memory";
  }
  WriteWholeLine(STDERR_FILENO, "csi_app: " + error);
}

}  // namespace

FiguresList ProbeFigures(const GlassFigures& glass) {
  if (glass.flashes == 0) {
    return {};
  }
  const bool seen = glass.seen > 0;
  return {
      {"flashes", std::to_string(glass.flashes)},
      {"seen", std::to_string(glass.seen)},
      {"glass_p50_ms", seen ? Milliseconds(glass.p50Ms) : "-"},
      {"glass_p99_ms", seen ? Milliseconds(glass.p99Ms) : "-"},
      {"glass_max_ms", seen ? Milliseconds(glass.maxMs) : "-"},
  };
}

void WriteVerdictFiles(const LauncherOptions& options, const RunVerdict& verdict) {
  WriteOne("--junit", options.junitPath, verdict, &FormatRunJunit);
  WriteOne("--summary", options.summaryPath, verdict, &FormatRunSummary);
}

}  // namespace launcher
