// Plays a script against the running program: each input command returns
// once the UI thread has handled it, so a run is deterministic.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "outputs/run_results.h"
#include "outputs/run_stats.h"
#include "process/program_end.h"
#include "script/script_commands.h"
#include "script/script_source.h"

namespace launcher {

// An `expect` met after the program ended: it is held to the total line.
struct LateExpectation {
  int line = 0;
  ScriptCommand command;
};

struct ScriptLimits {
  int screenWidth = 640;
  int screenHeight = 480;
  int windowWaitMs = 20000;  // for the main window to appear and its loop to run
  int inputWaitMs = 10000;   // for the UI thread to handle one command
  int outputWaitMs = 10000;  // for standard output to take a `stats` line
  // `frames N` fails once this long passes without a new picture, however
  // large N is: a stalled camera is reported in seconds, not hours.
  int framesStallMs = 10000;
  // What `stats` writes to standard output; empty: the run keeps no figures.
  std::function<std::string()> figuresLine;
  // The figures `expect` compares while the program runs: the live line's
  // keys and the total's percentiles so far. Empty: the run keeps none.
  std::function<FiguresList()> figures;
  // Where each `expect` met after the program ended goes, to be held to the
  // total line; null: such an expectation fails at once.
  std::vector<LateExpectation>* afterEnd = nullptr;
  // Runs `latency-probe N`: its summary line in *line (also when it failed),
  // and false with why when it failed. Empty: no window to flash (headless).
  std::function<bool(int flashes, const ProgramEnd& end, std::string* line, std::string* error)>
      latencyProbe;
  // Where each check's result goes for the verdicts (an expect here; a
  // sweep row or a cycles command adds its own); null: kept nowhere.
  RunResults* results = nullptr;
};

struct ScriptOutcome {
  bool failed = false;    // a line was wrong or its command failed
  bool complete = false;  // every command of the script ran
  // "script:LINE: why" when failed, or when not complete and the runner
  // knows why (empty when it stopped on request).
  std::string message;
};

// Holds each expectation met after the end to the run's total figures; the
// first one that fails makes the outcome failed with its message (unless it
// had failed already).
// `expect` held to the live figures; its result, met or not, noted in
// limits.results (when given) under the line the runner is on.
bool CheckExpectation(const ScriptCommand& command, const ScriptLimits& limits, std::string* error);

// Each is noted in results (when given), the passed ones too.
void CheckLateExpectations(ScriptOutcome& outcome, const std::vector<LateExpectation>& afterEnd,
                           const FiguresList& total, RunResults* results = nullptr);

// Waits for the main window, then runs each line in turn until the input
// ends, a line fails, or the program ends. A command after the one that
// ended the program (Q, Quit, close) fails; a program that ends before
// every command ran, by itself or on a request to stop, leaves the script
// incomplete.
ScriptOutcome RunScript(ScriptSource& source, const ScriptLimits& limits, const ProgramEnd& end);

}  // namespace launcher
