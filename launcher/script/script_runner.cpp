// Plays a script against the running program: each input command returns
// once the UI thread has handled it, so a run is deterministic.
#include "script/script_runner.h"

#include <platform_seams.h>

#include <chrono>
#include <cstdio>
#include <new>
#include <optional>

#include <report_failure.h>
#include "script/script_actions.h"
#include "script/script_commands.h"
#include "script/script_expect.h"

namespace launcher {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Until the main window exists and its thread runs its message loop. False
// with nothing in why when the program ended first.
bool AwaitMainWindow(const ScriptLimits& limits, const ProgramEnd& end, std::string* why) {
  const auto deadline = Clock::now() + milliseconds(limits.windowWaitMs);
  while (!platform::GetMainWindow()) {
    if (end.WaitFor(milliseconds(5))) {
      return false;
    }
    if (Clock::now() >= deadline) {
      return platform::ReportFailure(
          why, "the main window did not appear within " + Seconds(limits.windowWaitMs));
    }
  }
  switch (AwaitUi(limits.windowWaitMs, end)) {
    case UiWait::Handled:
      return true;
    case UiWait::Ended:
    case UiWait::WindowGone:
      return false;
    case UiWait::TimedOut:
      break;
  }
  return platform::ReportFailure(
      why, "the main window did not take input within " + Seconds(limits.windowWaitMs));
}

// An expect's result for the verdicts: what it asked, what the figure was.
void NoteExpectation(RunResults* results, int line, const ScriptCommand& command,
                     const FiguresList& figures, bool passed, const std::string& why,
                     double seconds) {
  if (!results) {
    return;
  }
  CheckResult check;
  check.kind = CheckKind::Expect;
  check.line = line;
  check.name = DescribeExpectation(command);
  check.passed = passed;
  check.message = passed ? std::string() : why;
  check.figure = command.path;
  for (const auto& [key, value] : figures) {
    if (key == command.path) {
      check.got = value;
    }
  }
  check.seconds = seconds;
  results->Add(std::move(check));
}

ScriptOutcome Failure(int line, const std::string& why) {
  return ScriptOutcome{true, false, "script:" + std::to_string(line) + ": " + why};
}

ScriptOutcome Incomplete(int line, const std::string& why) {
  return ScriptOutcome{false, false, "script:" + std::to_string(line) + ": " + why};
}

// Whether the program takes no more input: ended, ending, or asked to stop.
bool ProgramIsOver(const ProgramEnd& end) {
  return end.HasEnded() || end.StopRequested() || platform::MainWindowQuitting();
}

}  // namespace

namespace {

// The script's lines in turn; line always holds the number of the line being
// read or run, so that a failure anywhere can name it.
ScriptOutcome RunLines(ScriptSource& source, const ScriptLimits& limits, const ProgramEnd& end,
                       int& line) {
  std::string why;
  // The program may end before its window takes input; the script then has
  // not run, unless it holds no command at all, which the lines below tell.
  if (!AwaitMainWindow(limits, end, &why) && !why.empty()) {
    return ScriptOutcome{true, false, "script: " + why};
  }
  int number = 0;
  int endedBy = 0;  // the line whose command ended the program
  for (;;) {
    line = number + 1;
    auto text = source.NextLine(end);
    if (!text) {
      break;
    }
    ++number;
    std::optional<ScriptCommand> command;
    if (!ParseScriptLine(*text, limits.screenWidth, limits.screenHeight, &command, &why)) {
      return Failure(number, why);
    }
    if (!command) {
      continue;
    }
    if (end.StopRequested()) {
      return {};
    }
    // Once the program is over, an expectation waits for the run's total.
    if (command->kind == ScriptCommandKind::Expect && limits.afterEnd &&
        (endedBy != 0 || ProgramIsOver(end))) {
      limits.afterEnd->push_back({number, *command});
      continue;
    }
    if (endedBy != 0) {
      return Failure(
          number, "the program has already ended (line " + std::to_string(endedBy) + " ended it)");
    }
    if (ProgramIsOver(end)) {
      return Incomplete(number, "the program has already ended");
    }
    if (limits.results) {
      limits.results->SetLine(number);  // the line any check it makes belongs to
    }
    const bool ran = FindScriptCommand(command->kind).run(*command, limits, end, &why);
    if (end.StopRequested()) {
      return {};
    }
    if (!ran) {
      return Failure(number, why);
    }
    // Decided now, when the command has been handled, and not by whether
    // WinMain has returned yet: the same script always gets the same status.
    if (ProgramIsOver(end)) {
      endedBy = number;
    }
  }
  if (end.StopRequested()) {
    return {};
  }
  if (!source.Error().empty()) {
    return Failure(number + 1, source.Error());
  }
  if (source.GaveUp()) {
    return Incomplete(number + 1, "the program ended before the script did");
  }
  return ScriptOutcome{false, true, {}};
}

}  // namespace

ScriptOutcome RunScript(ScriptSource& source, const ScriptLimits& limits, const ProgramEnd& end) {
  // Room for the out-of-memory message, taken now: when it is needed no
  // allocation may succeed.
  ScriptOutcome outOfMemory{true, false, {}};
  outOfMemory.message.reserve(64);
  int line = 1;
  try {
    return RunLines(source, limits, end, line);
  } catch (const std::bad_alloc&) {
    if (end.StopRequested()) {
      return {};
    }
    char text[64];
    std::snprintf(text, sizeof text, "script:%d: out of memory", line);
    outOfMemory.message.assign(text);
    return outOfMemory;
  }
}

bool CheckExpectation(const ScriptCommand& command, const ScriptLimits& limits,
                      std::string* error) {
  if (!limits.figures) {
    return platform::ReportFailure(error, "expect: this run keeps no figures");
  }
  const auto began = Clock::now();
  const FiguresList figures = limits.figures();
  std::string why;
  const bool met = MeetsExpectation(command, figures, &why);
  NoteExpectation(limits.results, limits.results ? limits.results->Line() : 0, command, figures,
                  met, why, std::chrono::duration<double>(Clock::now() - began).count());
  return met || platform::ReportFailure(error, why);
}

void CheckLateExpectations(ScriptOutcome& outcome, const std::vector<LateExpectation>& afterEnd,
                           const FiguresList& total, RunResults* results) {
  // Each one is held to the total, so the verdicts list them all; the
  // first failure is the script's.
  for (const LateExpectation& expectation : afterEnd) {
    std::string why;
    const bool met = MeetsExpectation(expectation.command, total, &why);
    NoteExpectation(results, expectation.line, expectation.command, total, met, why, 0);
    if (!met && !outcome.failed) {
      outcome.failed = true;
      outcome.message = "script:" + std::to_string(expectation.line) + ": " + why;
    }
  }
}

}  // namespace launcher
