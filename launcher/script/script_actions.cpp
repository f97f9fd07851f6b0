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

#include <camera_core/camera_figures.h>
#include <camera_core/frame_accounting.h>
#include <camera_core/frame_checks.h>
#include <report_failure.h>

#include "base/line_output.h"
#include "base/standard_fds.h"
#include "encoders/png_writer.h"
#include "outputs/picture_line.h"
#include "script/input_door.h"
#include "script/mode_sweep.h"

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

// The program's end as the door's waits ask for it.
DoorWait WaitFor(int timeoutMs, const ProgramEnd& end) {
  return DoorWait{timeoutMs, [&end] { return end.HasEnded() || end.StopRequested(); }};
}

// A key stroke or a click through the input door; what names it in errors.
bool PassScriptInput(const DoorInput& input, const char* what, const ScriptLimits& limits,
                     const ProgramEnd& end, std::string* error) {
  switch (PassInput(input, WaitFor(limits.inputWaitMs, end))) {
    case DoorOutcome::Handled:
      return true;
    case DoorOutcome::Ended:
      // The program has taken all the input it ever will, and a later
      // command says that it has ended.
      return true;
    case DoorOutcome::NoWindow:
      return platform::ReportFailure(error, std::string(what) + ": there is no main window");
    case DoorOutcome::WindowGone:
      return platform::ReportFailure(
          error, std::string("the main window closed before the ") + what + " was handled");
    case DoorOutcome::Busy:  // the script is no bounded caller
    case DoorOutcome::Withdrawn:
    case DoorOutcome::Unfinished:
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

UiWait AwaitUi(int timeoutMs, const ProgramEnd& end) { return AwaitUi(WaitFor(timeoutMs, end)); }

std::string Seconds(int milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", milliseconds / 1000.0);
  return text;
}

// "10 s", "0.2 s": as few digits as the time needs.
std::string ShortSeconds(int milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", milliseconds / 1000.0);
  return text;
}

bool PressKey(int code, const ScriptLimits& limits, const ProgramEnd& end, std::string* error) {
  return PassScriptInput(DoorInput{DoorInput::Kind::Key, code, 0}, "key", limits, end, error);
}

bool ClickAt(int x, int y, const ScriptLimits& limits, const ProgramEnd& end, std::string* error) {
  return PassScriptInput(DoorInput{DoorInput::Kind::Click, x, y}, "click", limits, end, error);
}

// Frames the camera delivered and the tool drew: a read that delivered
// nothing draws a picture too, but it is no frame.
std::uint64_t FramesPictured() { return ReadFrameAccounting().pictured; }

bool AwaitFrames(int count, const ScriptLimits& limits, const ProgramEnd& end, std::string* error) {
  const std::uint64_t first = FramesPictured();
  const std::uint64_t firstEmpty = ReadCameraFigures().empty;
  const std::uint64_t target = first + static_cast<std::uint64_t>(count);
  std::uint64_t seen = first;
  auto stallDeadline = Clock::now() + milliseconds(limits.framesStallMs);
  for (;;) {
    // Every read, delivered or not, ends in a picture: wait for the next one.
    const std::uint64_t pictures = platform::PresentedFrameCount();
    const std::uint64_t now = FramesPictured();
    if (now >= target) {
      return true;
    }
    const std::uint64_t came = now - first;
    if (end.HasEnded() || end.StopRequested()) {
      return platform::ReportFailure(error, "the program ended after " + std::to_string(came) +
                                                " of " + std::to_string(count) + " frames");
    }
    if (now != seen) {
      seen = now;
      stallDeadline = Clock::now() + milliseconds(limits.framesStallMs);
    } else if (Clock::now() >= stallDeadline) {
      const std::uint64_t empty = ReadCameraFigures().empty - firstEmpty;
      return platform::ReportFailure(
          error, "frames " + std::to_string(count) + ": " + std::to_string(came) + " of " +
                     std::to_string(count) + " frames delivered" +
                     (came == 0 ? " in " : ", then none for ") +
                     ShortSeconds(limits.framesStallMs) + " (" + std::to_string(empty) +
                     (empty == 1 ? " empty read)" : " empty reads)"));
    }
    platform::WaitForPresentedFrames(pictures + 1, std::max(RemainingMs(stallDeadline), 1));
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

namespace {

// A camera read waits at most a second: a capture that runs measures a
// fresh frame within this, and a stopped one shows its last.
constexpr int PICTURE_FRESH_WAIT_MS = 1500;

// The camera checks press keys and click as the script's own commands do.
CheckInput InputFor(const char* what, const ScriptLimits& limits, const ProgramEnd& end) {
  CheckInput input;
  input.press = [&limits, &end](int key, std::string* error) {
    return PressKey(key, limits, end, error);
  };
  input.click = [&limits, &end](int x, int y, std::string* error) {
    return ClickAt(x, y, limits, end, error);
  };
  input.write = [&limits, &end, what](const std::string& line, std::string* error) {
    return WriteOutputLine(line, what, limits, end, error);
  };
  input.screenWidth = limits.screenWidth;
  input.stallMs = limits.framesStallMs;
  input.results = limits.results;
  return input;
}

}  // namespace

bool WritePicture(const ScriptLimits& limits, const ProgramEnd& end, std::string* error) {
  MeasuredPicture picture;
  if (!MeasureNextPicture(PICTURE_FRESH_WAIT_MS, &picture)) {
    picture = ReadPictureFigures();
  }
  return WriteOutputLine(FormatPictureLine(picture.figures), "picture", limits, end, error);
}

bool SweepModes(int frames, const ScriptLimits& limits, const ProgramEnd& end, std::string* error) {
  return RunSweep(frames, InputFor("sweep", limits, end), end, error);
}

bool CycleCapture(int count, const ScriptLimits& limits, const ProgramEnd& end,
                  std::string* error) {
  return RunCycles(count, InputFor("cycles", limits, end), end, error);
}

}  // namespace launcher
