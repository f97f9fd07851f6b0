// The script's camera checks that drive the tool as a user does: `sweep N`
// walks every frame size in both formats with the tool's own keys and
// buttons and prints a row per mode; `cycles N` starts and stops capture N
// times, each after its first frame.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "outputs/run_results.h"
#include "process/program_end.h"

namespace launcher {

// How the checks reach the tool: the script's own input commands, each
// returning once the UI thread has handled it, and where a line goes.
struct CheckInput {
  std::function<bool(int key, std::string* error)> press;
  std::function<bool(int x, int y, std::string* error)> click;
  std::function<bool(const std::string& line, std::string* error)> write;
  int screenWidth = 0;
  int stallMs = 10000;  // a mode that delivers nothing this long has failed
  // Where each sweep row and the cycles line go as checks for the verdicts
  // (under the line the runner is on); null: nowhere.
  RunResults* results = nullptr;
};

// One row per mode, "sweep: 640x480 YUV first_frame_ms=41.2 switch_ms=38.0
// fps=30.0 lost=0 skipped=0 repeated=0 dark=0 luma_mean=118.4", or
// "sweep: 640x480 RGB failed: ..."; false after the whole table when a mode
// failed, naming each. The size and format it began in are restored.
bool RunSweep(int frames, const CheckInput& input, const ProgramEnd& end, std::string* error);

// "cycles: 20 of 20 delivered a first frame, first_frame_ms p50=41.0
// max=52.3"; false unless every cycle had its first frame.
bool RunCycles(int count, const CheckInput& input, const ProgramEnd& end, std::string* error);

// The percentile p (0..100) of values, by the nearest rank; 0 when empty.
double NearestRankPercentile(std::vector<double> values, double p);

}  // namespace launcher
