// Plays a script against the running program: each input command returns
// once the UI thread has handled it, so a run is deterministic.
#include "script/script_runner.h"

#include <platform_seams.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include <report_failure.h>
#include "base/line_output.h"
#include "base/standard_fds.h"
#include "encoders/png_writer.h"
#include "script/script_commands.h"

namespace launcher {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits are cut into slices so that the program's end is noticed promptly:
// a UI thread that has left its loop takes no more input.
constexpr int RUNNER_SLICE_MS = 50;

enum class UiWait { Handled, Ended, WindowGone, TimedOut };

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, RUNNER_SLICE_MS));
}

// Until the UI thread has taken everything posted so far.
UiWait AwaitUi(int timeoutMs, const ProgramEnd& end) {
  const auto deadline = Clock::now() + milliseconds(timeoutMs);
  for (;;) {
    if (!platform::GetMainWindow()) {
      return end.HasEnded() ? UiWait::Ended : UiWait::WindowGone;
    }
    if (platform::WaitUntilInputHandled(std::max(RemainingMs(deadline), 1))) {
      return UiWait::Handled;
    }
    if (end.HasEnded() || end.StopRequested()) {
      return UiWait::Ended;
    }
    if (Clock::now() >= deadline) {
      return UiWait::TimedOut;
    }
  }
}

std::string Seconds(int milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", milliseconds / 1000.0);
  return text;
}

// Each command returns false when it failed, with why in error.
bool AwaitInput(const char* what, const ScriptLimits& limits, const ProgramEnd& end,
                std::string* error) {
  switch (AwaitUi(limits.inputWaitMs, end)) {
    case UiWait::Handled:
      return true;
    case UiWait::Ended:
      // Input that ends the program (Q, Quit) may be taken with its release
      // or the wait's marker still queued behind the quit, never to be
      // dispatched: the program has taken all the input it ever will, and a
      // later command says that it has ended.
      return true;
    case UiWait::WindowGone:
      return platform::ReportFailure(
          error, std::string("the main window closed before the ") + what + " was handled");
    case UiWait::TimedOut:
      break;
  }
  return platform::ReportFailure(error, std::string("the window did not handle the ") + what +
                                            " within " + Seconds(limits.inputWaitMs));
}

bool PressKey(int code, const ScriptLimits& limits, const ProgramEnd& end, std::string* error) {
  const UINT key = static_cast<UINT>(code);
  if (!platform::PostKey(key, true) || !platform::PostKey(key, false)) {
    return platform::ReportFailure(error, "key: there is no main window");
  }
  return AwaitInput("key", limits, end, error);
}

bool ClickAt(int x, int y, const ScriptLimits& limits, const ProgramEnd& end, std::string* error) {
  if (!platform::PostMouseButton(x, y, true) || !platform::PostMouseButton(x, y, false)) {
    return platform::ReportFailure(error, "click: there is no main window");
  }
  return AwaitInput("click", limits, end, error);
}

bool AwaitFrames(int count, const ScriptLimits& limits, const ProgramEnd& end, std::string* error) {
  const std::uint64_t first = platform::PresentedFrameCount();
  const std::uint64_t target = first + static_cast<std::uint64_t>(count);
  std::uint64_t seen = first;
  auto stallDeadline = Clock::now() + milliseconds(limits.framesStallMs);
  for (;;) {
    if (platform::WaitForPresentedFrames(target, std::max(RemainingMs(stallDeadline), 1))) {
      return true;
    }
    const std::uint64_t now = platform::PresentedFrameCount();
    const std::uint64_t came = now - first;
    if (end.HasEnded() || end.StopRequested()) {
      return platform::ReportFailure(error, "the program ended after " + std::to_string(came) +
                                                " of " + std::to_string(count) + " frames");
    }
    if (now != seen) {
      seen = now;
      stallDeadline = Clock::now() + milliseconds(limits.framesStallMs);
    } else if (Clock::now() >= stallDeadline) {
      return platform::ReportFailure(error, "no new picture for " + Seconds(limits.framesStallMs) +
                                                ": " + std::to_string(came) + " of " +
                                                std::to_string(count) + " frames came");
    }
  }
}

bool CloseWindow(const ScriptLimits& limits, const ProgramEnd& end, std::string* error) {
  if (!platform::PostCloseRequest()) {
    return platform::ReportFailure(error, "close: there is no main window");
  }
  switch (AwaitUi(limits.inputWaitMs, end)) {
    case UiWait::Handled:
    case UiWait::Ended:
    case UiWait::WindowGone:  // closing is what was asked for
      return true;
    case UiWait::TimedOut:
      break;
  }
  return platform::ReportFailure(
      error, "the window did not handle the close request within " + Seconds(limits.inputWaitMs));
}

bool TakeScreenshot(const std::string& path, const ProgramEnd& end, std::string* error) {
  std::string why;
  try {
    const platform::ScreenImage image = platform::CaptureScreen();
    if (!WritePng(path, image, &why, [&end] { return end.StopRequested(); })) {
      return platform::ReportFailure(error, "screenshot: " + why);
    }
  } catch (const std::bad_alloc&) {
    return platform::ReportFailure(error, "screenshot: cannot write " + path + ": out of memory");
  }
  return true;
}

// Ending the program cuts a sleep short, and a sleep cut short has not run:
// like frames that never came, it is a command left unfinished.
bool SleepFor(int ms, const ProgramEnd& end, std::string* error) {
  const auto start = Clock::now();
  if (!end.WaitFor(milliseconds(ms))) {
    return true;
  }
  const auto slept = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
  return platform::ReportFailure(error, "the program ended after " + std::to_string(slept) +
                                            " of " + std::to_string(ms) + " ms of the sleep");
}

// Standard output may be a pipe nobody reads: the line waits for room a
// bounded time, and never past the program's end, so the runner is never
// stuck in write(). A pipe with room for a line (less than PIPE_BUF) takes
// it whole without blocking once poll says it is writable. what names the
// command in errors.
bool WriteOutputLine(const std::string& line, const std::string& what, const ScriptLimits& limits,
                     const ProgramEnd& end, std::string* error) {
  if (StandardFdWasClosed(STDOUT_FILENO)) {
    return platform::ReportFailure(error, what + ": standard output is closed");
  }
  const auto deadline = Clock::now() + milliseconds(limits.outputWaitMs);
  for (;;) {
    pollfd writable{STDOUT_FILENO, POLLOUT, 0};
    const int polled = ::poll(&writable, 1, std::max(RemainingMs(deadline), 1));
    if (polled > 0) {
      break;  // writable, or in error: the write says which
    }
    if (polled < 0 && errno != EINTR) {
      return platform::ReportFailure(
          error, what + ": cannot write to standard output: " + std::strerror(errno));
    }
    if (end.HasEnded() || end.StopRequested()) {
      return platform::ReportFailure(
          error, what + ": standard output did not take the line before the program ended");
    }
    if (Clock::now() >= deadline) {
      return platform::ReportFailure(error, what + ": standard output took nothing for " +
                                                Seconds(limits.outputWaitMs) +
                                                " (nobody reads it)");
    }
  }
  if (!WriteWholeLine(STDOUT_FILENO, line)) {
    return platform::ReportFailure(
        error, what + ": cannot write to standard output: " + std::strerror(errno));
  }
  return true;
}

bool WriteFigures(const ScriptLimits& limits, const ProgramEnd& end, std::string* error) {
  return WriteOutputLine(limits.figuresLine(), "stats", limits, end, error);
}

// The probe's line goes out even when no flash was seen: "0 seen" is the
// figure, and the failure says why.
bool ProbeLatency(int flashes, const ScriptLimits& limits, const ProgramEnd& end,
                  std::string* error) {
  if (!limits.latencyProbe) {
    return platform::ReportFailure(
        error, "latency-probe: needs the sdl display; headless has no window to flash");
  }
  std::string line;
  std::string why;
  const bool ran = limits.latencyProbe(flashes, end, &line, &why);
  if (!line.empty() && !WriteOutputLine(line, "latency-probe", limits, end, error)) {
    return false;
  }
  return ran || platform::ReportFailure(error, why);
}

bool RunCommand(const ScriptCommand& command, const ScriptLimits& limits, const ProgramEnd& end,
                std::string* error) {
  switch (command.kind) {
    case ScriptCommandKind::Key:
      return PressKey(command.first, limits, end, error);
    case ScriptCommandKind::Click:
      return ClickAt(command.first, command.second, limits, end, error);
    case ScriptCommandKind::Frames:
      return AwaitFrames(command.first, limits, end, error);
    case ScriptCommandKind::Sleep:
      return SleepFor(command.first, end, error);
    case ScriptCommandKind::Screenshot:
      return TakeScreenshot(command.path, end, error);
    case ScriptCommandKind::Close:
      return CloseWindow(limits, end, error);
    case ScriptCommandKind::Stats:
      if (!limits.figuresLine) {
        return platform::ReportFailure(error, "stats: this run keeps no figures");
      }
      return WriteFigures(limits, end, error);
    case ScriptCommandKind::Expect:
      if (!limits.figures) {
        return platform::ReportFailure(error, "expect: this run keeps no figures");
      }
      return MeetsExpectation(command, limits.figures(), error);
    case ScriptCommandKind::LatencyProbe:
      return ProbeLatency(command.first, limits, end, error);
  }
  return platform::ReportFailure(error, "unknown command");
}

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
    const bool ran = RunCommand(*command, limits, end, &why);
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

void CheckLateExpectations(ScriptOutcome& outcome, const std::vector<LateExpectation>& afterEnd,
                           const FiguresList& total) {
  if (outcome.failed) {
    return;
  }
  for (const LateExpectation& expectation : afterEnd) {
    std::string why;
    if (!MeetsExpectation(expectation.command, total, &why)) {
      outcome.failed = true;
      outcome.message = "script:" + std::to_string(expectation.line) + ": " + why;
      return;
    }
  }
}

}  // namespace launcher
