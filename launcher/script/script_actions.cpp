// What each script command does to the running program: input posted and
// waited for until the UI thread has handled it, pictures waited for,
// screenshots, sleeps and lines on standard output.
#include "script/script_actions.h"

#include <platform_seams.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include <report_failure.h>
#include "base/line_output.h"
#include "base/standard_fds.h"
#include "encoders/png_writer.h"

namespace launcher {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits are cut into slices so that the program's end is noticed promptly:
// a UI thread that has left its loop takes no more input.
constexpr int RUNNER_SLICE_MS = 50;

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, RUNNER_SLICE_MS));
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

}  // namespace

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

}  // namespace launcher
