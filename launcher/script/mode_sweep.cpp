// `sweep` and `cycles`: the tool driven through its own keys and buttons,
// every mode measured from the camera's own figures (the content checks of
// frame_checks.h, the frame accounting), each wait bounded and cut short by
// the program's end.
#include "script/mode_sweep.h"

#include <camera_core/camera_figures.h>
#include <camera_core/frame_accounting.h>
#include <camera_core/frame_checks.h>
#include <camera_protocol.h>
#include <platform_seams.h>
#include <report_failure.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace launcher {
namespace {

using Clock = std::chrono::steady_clock;

// The tool's keys (virtual-key codes) and the middle of its strip's buttons
// in screen points, where a user finds them: the main window starts at the
// screen's origin.
constexpr int KEY_CAPTURE = 'C';
constexpr int KEY_STOP = 'S';
constexpr int KEY_SIZE_DOWN = 0xBF;  // '/'
constexpr int BUTTON_Y = 12;
constexpr int BUTTON_PLUS_X = 212;
constexpr int BUTTON_RGB_X = 275;
constexpr int BUTTON_YUV_X = 325;
constexpr int BUTTONS_RIGHT_EDGE = 350;
// More steps than any size table has: a step that changes nothing ends a walk.
constexpr int SIZE_STEPS_MOST = 64;
constexpr int POLL_MS = 5;
// A camera read waits at most a second, so a capture that runs shows a read
// within this.
constexpr int CAPTURE_RUNNING_SHOWS_MS = 1500;

struct Snapshot {
  CameraFigures camera;
  FrameAccounting accounting;
  FrameHealth health;
};

Snapshot Take() { return {ReadCameraFigures(), ReadFrameAccounting(), ReadFrameHealth()}; }

std::string FormatName(std::uint32_t format) {
  return format == CAMERA_FORMAT_RGB ? "RGB" : format == CAMERA_FORMAT_YUV ? "YUV" : "none";
}

std::string SizeName(const CameraFigures& camera) {
  return std::to_string(camera.width) + "x" + std::to_string(camera.height);
}

std::string OneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

enum class Waited { Met, Stalled, Ended };

// Looks until met() holds; progress() returning a new value restarts the
// stall clock, so a slow but moving camera is waited for. Every read these
// wait on ends in the tool's picture, so each look waits for the next
// picture, a poll's time at most: a first frame is seen as it is drawn.
template <typename Met, typename Progress>
Waited WaitUntil(Met met, Progress progress, int stallMs, const ProgramEnd& end) {
  auto seen = progress();
  auto deadline = Clock::now() + std::chrono::milliseconds(stallMs);
  for (;;) {
    // Counted before the look: a picture after it ends the wait at once.
    const std::uint64_t pictures = platform::PresentedFrameCount();
    if (met()) {
      break;
    }
    if (end.HasEnded() || end.StopRequested()) {
      return Waited::Ended;
    }
    platform::WaitForPresentedFrames(pictures + 1, POLL_MS);
    if (const auto now = progress(); now != seen) {
      seen = now;
      deadline = Clock::now() + std::chrono::milliseconds(stallMs);
    } else if (Clock::now() >= deadline) {
      return Waited::Stalled;
    }
  }
  return Waited::Met;
}

bool CaptureIsRunning(const ProgramEnd& end) {
  const std::uint64_t reads = ReadCameraFigures().reads;
  return WaitUntil([&] { return ReadCameraFigures().reads != reads; }, [] { return 0; },
                   CAPTURE_RUNNING_SHOWS_MS, end) == Waited::Met;
}

// Steps the size with `step` until it is `target` (or, without one, until a
// step changes nothing). False when an input failed.
bool WalkSizes(const std::function<bool(std::string*)>& step, const CameraFigures* target,
               std::string* error) {
  for (int steps = 0; steps < SIZE_STEPS_MOST; ++steps) {
    const CameraFigures before = ReadCameraFigures();
    if (target && before.width == target->width && before.height == target->height) {
      return true;
    }
    if (!step(error)) {
      return false;
    }
    const CameraFigures after = ReadCameraFigures();
    if (after.width == before.width && after.height == before.height) {
      return true;
    }
  }
  return true;
}

// A mode's row, its figures, and the mode's name when it failed.
struct ModeOutcome {
  std::string row;
  std::string mode;
  FiguresList fields;
  std::string failure;
};

// "sweep: MODE key=value ..." of the fields.
std::string RowOf(const std::string& mode, const FiguresList& fields) {
  std::string row = "sweep: " + mode;
  for (const auto& [key, value] : fields) {
    row += " " + key + "=" + value;
  }
  return row;
}

void Record(RunResults* results, CheckKind kind, const std::string& name, bool passed,
            const std::string& message, FiguresList fields, Clock::time_point began) {
  if (!results) {
    return;
  }
  CheckResult check;
  check.kind = kind;
  check.name = name;
  check.passed = passed;
  check.message = message;
  check.fields = std::move(fields);
  check.seconds = std::chrono::duration<double>(Clock::now() - began).count();
  results->Add(std::move(check));
}

// After the input that enters the mode: its first frame (`entered` tells),
// then `frames` more, and the row of what they showed.
ModeOutcome MeasureMode(int frames, const Snapshot& before, bool byStart, const CheckInput& input,
                        const ProgramEnd& end) {
  ModeOutcome outcome;
  const auto entered = [&] {
    const FrameHealth health = ReadFrameHealth();
    return byStart ? health.firstFrames > before.health.firstFrames
                   : health.switches > before.health.switches;
  };
  const auto delivered = [] { return ReadCameraFigures().delivered; };
  const std::string stall = "no frame within " + OneDecimal(input.stallMs / 1000.0) + " s";
  Waited waited = WaitUntil(
      entered, [] { return 0; }, input.stallMs, end);
  const Snapshot first = Take();
  const std::string mode = SizeName(first.camera) + " " + FormatName(first.camera.format);
  outcome.mode = mode;
  if (waited == Waited::Met) {
    const std::uint64_t target = first.camera.delivered + static_cast<std::uint64_t>(frames);
    waited = WaitUntil([&] { return delivered() >= target; }, delivered, input.stallMs, end);
  }
  MeasuredPicture picture;
  if (waited == Waited::Met && !MeasureNextPicture(input.stallMs, &picture)) {
    waited = Waited::Stalled;
  }
  if (waited != Waited::Met) {
    outcome.failure = mode;
    outcome.row = "sweep: " + mode + " failed: " +
                  (waited == Waited::Ended ? std::string("the program ended") : stall);
    return outcome;
  }
  const Snapshot last = Take();
  const FrameHealth& h = last.health;
  const double seconds = static_cast<double>(h.runLastNs - first.health.runLastNs) / 1e9;
  const std::uint64_t runFrames = h.runFrames - first.health.runFrames;
  outcome.fields = {
      {"first_frame_ms",
       h.firstFrames > before.health.firstFrames ? OneDecimal(h.firstFrameMs) : "-"},
      {"switch_ms", h.switches > before.health.switches ? OneDecimal(h.switchMs) : "-"},
      {"fps", seconds > 0 ? OneDecimal(static_cast<double>(runFrames) / seconds) : "-"},
      {"lost", std::to_string(last.accounting.lost - first.accounting.lost)},
      {"skipped", std::to_string(last.accounting.skipped - first.accounting.skipped)},
      {"repeated", std::to_string(h.repeated - first.health.repeated)},
      {"dark", std::to_string(h.dark - first.health.dark)},
      {"luma_mean", picture.figures.known ? OneDecimal(picture.figures.lumaMean) : "-"},
  };
  outcome.row = RowOf(mode, outcome.fields);
  return outcome;
}

// Both formats of the current size: YUV from a start, RGB by its button
// while capture runs; capture is stopped again after.
bool SweepSize(int frames, const CheckInput& input, const ProgramEnd& end,
               std::vector<std::string>* failed, std::string* error) {
  if (!input.click(BUTTON_YUV_X, BUTTON_Y, error)) {
    return false;
  }
  for (const bool byStart : {true, false}) {
    const Clock::time_point began = Clock::now();
    const Snapshot before = Take();
    const bool entered =
        byStart ? input.press(KEY_CAPTURE, error) : input.click(BUTTON_RGB_X, BUTTON_Y, error);
    if (!entered) {
      return false;
    }
    const ModeOutcome outcome = MeasureMode(frames, before, byStart, input, end);
    if (!outcome.failure.empty()) {
      failed->push_back(outcome.failure);
    }
    // A failed row's why is its text after "sweep: ".
    const std::string why = outcome.failure.empty() ? std::string() : outcome.row.substr(7);
    Record(input.results, CheckKind::Sweep, outcome.mode, outcome.failure.empty(), why,
           outcome.fields, began);
    if (!input.write(outcome.row, error)) {
      return false;
    }
  }
  return input.press(KEY_STOP, error);
}

std::string JoinFailed(const std::vector<std::string>& failed) {
  std::string names;
  for (const std::string& name : failed) {
    names += (names.empty() ? "" : ", ") + name;
  }
  return names;
}

}  // namespace

double NearestRankPercentile(std::vector<double> values, double p) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  const auto rank =
      static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

bool RunSweep(int frames, const CheckInput& input, const ProgramEnd& end, std::string* error) {
  if (input.screenWidth < BUTTONS_RIGHT_EDGE) {
    return platform::ReportFailure(error, "sweep: the format buttons reach x " +
                                              std::to_string(BUTTONS_RIGHT_EDGE) + ", off this " +
                                              std::to_string(input.screenWidth) +
                                              "-wide screen (--screen=WxH with W of 350 or more)");
  }
  const CameraFigures start = ReadCameraFigures();
  const bool wasCapturing = CaptureIsRunning(end);
  const auto down = [&input](std::string* why) { return input.press(KEY_SIZE_DOWN, why); };
  const auto up = [&input](std::string* why) { return input.click(BUTTON_PLUS_X, BUTTON_Y, why); };
  // Sizes are refused while capture runs: stop first, then the smallest.
  if (!input.press(KEY_STOP, error) || !WalkSizes(down, nullptr, error)) {
    return false;
  }
  std::vector<std::string> failed;
  for (int sizes = 0; sizes < SIZE_STEPS_MOST; ++sizes) {
    if (!SweepSize(frames, input, end, &failed, error)) {
      return false;
    }
    if (end.HasEnded() || end.StopRequested()) {
      return platform::ReportFailure(error, "sweep: the program ended");
    }
    const CameraFigures before = ReadCameraFigures();
    if (!up(error)) {
      return false;
    }
    const CameraFigures after = ReadCameraFigures();
    if (after.width == before.width && after.height == before.height) {
      break;
    }
  }
  // Back to where it began: the size, the format, and capture if it ran.
  if (!WalkSizes(down, &start, error) ||
      !input.click(start.format == CAMERA_FORMAT_RGB ? BUTTON_RGB_X : BUTTON_YUV_X, BUTTON_Y,
                   error) ||
      (wasCapturing && !input.press(KEY_CAPTURE, error))) {
    return false;
  }
  if (!failed.empty()) {
    return platform::ReportFailure(error, "sweep: " + std::to_string(failed.size()) +
                                              " modes delivered nothing: " + JoinFailed(failed));
  }
  return true;
}

bool RunCycles(int count, const CheckInput& input, const ProgramEnd& end, std::string* error) {
  const Clock::time_point began = Clock::now();
  // A capture already running would make the first start do nothing.
  if (!input.press(KEY_STOP, error)) {
    return false;
  }
  std::vector<double> firstFrames;
  for (int cycle = 0; cycle < count; ++cycle) {
    const std::uint64_t before = ReadFrameHealth().firstFrames;
    if (!input.press(KEY_CAPTURE, error)) {
      return false;
    }
    const Waited waited = WaitUntil([&] { return ReadFrameHealth().firstFrames > before; },
                                    [] { return 0; }, input.stallMs, end);
    if (waited == Waited::Ended) {
      return platform::ReportFailure(error, "cycles: the program ended after " +
                                                std::to_string(cycle) + " of " +
                                                std::to_string(count) + " cycles");
    }
    if (waited == Waited::Met) {
      firstFrames.push_back(ReadFrameHealth().firstFrameMs);
    }
    if (!input.press(KEY_STOP, error)) {
      return false;
    }
  }
  const bool any = !firstFrames.empty();
  const std::string p50 = any ? OneDecimal(NearestRankPercentile(firstFrames, 50)) : "-";
  const std::string most =
      any ? OneDecimal(*std::max_element(firstFrames.begin(), firstFrames.end())) : "-";
  const std::string line = "cycles: " + std::to_string(firstFrames.size()) + " of " +
                           std::to_string(count) +
                           " delivered a first frame, first_frame_ms p50=" + p50 + " max=" + most;
  if (!input.write(line, error)) {
    return false;
  }
  const bool passed = firstFrames.size() == static_cast<std::size_t>(count);
  const std::string why =
      passed ? std::string()
             : "cycles: " + std::to_string(static_cast<std::size_t>(count) - firstFrames.size()) +
                   " of " + std::to_string(count) + " starts delivered no frame within " +
                   OneDecimal(input.stallMs / 1000.0) + " s";
  Record(input.results, CheckKind::Cycles, "cycles " + std::to_string(count), passed, why,
         {{"delivered", std::to_string(firstFrames.size())},
          {"cycles", std::to_string(count)},
          {"first_frame_p50_ms", p50},
          {"first_frame_max_ms", most}},
         began);
  return passed || platform::ReportFailure(error, why);
}

}  // namespace launcher
