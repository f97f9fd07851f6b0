// The latency probe's run: the window turns black and its level is taken,
// then each flash is shown, judged from the frames that follow it, and
// spaced from the next by the settling of the camera and at least half a
// second. Every wait is bounded and gives way to the program's end.
#include "probe/latency_probe.h"

#include <monotonic_clock.h>
#include <platform_seams.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "base/line_output.h"
#include "probe/flash_watch.h"

namespace launcher {
namespace {

using std::chrono::milliseconds;

constexpr std::int64_t PROBE_NS_PER_MS = 1000000;
// About two flashes a second, never closer.
constexpr std::int64_t PROBE_FLASH_PERIOD_NS = 500 * PROBE_NS_PER_MS;
// The display shows a request at its next pump; far less than this.
constexpr int PROBE_SHOW_BOUND_MS = 2000;
// Waits are cut into slices so that the program's end is noticed promptly.
constexpr milliseconds PROBE_SLICE{50};
constexpr int PROBE_WINDOW_WAIT_MS = 20000;
constexpr int PROBE_INPUT_WAIT_MS = 10000;
constexpr UINT PROBE_CAPTURE_KEY = 'C';

std::string RegionText(const CameraRegion& region) {
  return std::to_string(region.x) + "," + std::to_string(region.y) + "," +
         std::to_string(region.width) + "," + std::to_string(region.height);
}

// The probe's own observer for as long as it runs, and the screen shown
// again after it, however it ends.
class ProbeScope {
 public:
  explicit ProbeScope(FlashWatch& watch)
      : watch_(watch), watching_(AddDeliveredFrameObserver(&watch)) {}
  ~ProbeScope() {
    if (watching_) {
      RemoveDeliveredFrameObserver(&watch_);
    }
    platform::ShowDisplayFlash(platform::DisplayFlash::Off);
  }
  bool Watching() const { return watching_; }

 private:
  FlashWatch& watch_;
  bool watching_;
};

class ProbeRun {
 public:
  ProbeRun(const LatencyProbeSettings& settings, const ProgramEnd& end, FlashWatch& watch)
      : settings_(settings), end_(end), watch_(watch) {}

  LatencyProbeResult Run() {
    std::optional<std::int64_t> shown = Show(Shade::Dark, 0);
    if (!shown) {
      return Failed();
    }
    judge_.MeasureLevel(Shade::Dark, *shown);
    if (!Judge()) {
      return Failed();
    }
    if (!judge_.SawFrames()) {
      error_ = "latency-probe: the camera delivered no frame within 5 s (is capture running?)";
      return Failed();
    }
    for (int number = 1; number <= settings_.flashes; ++number) {
      const Shade shade = number % 2 == 1 ? Shade::Light : Shade::Dark;
      shown = Show(shade, number);
      if (!shown) {
        return Failed();
      }
      judge_.TimeFlash(shade, *shown);
      if (!Judge() || !WaitUntil(*shown + PROBE_FLASH_PERIOD_NS)) {
        return Failed();
      }
      const FlashRecord record{number, shade, judge_.Outcome()};
      records_.push_back(record);
      if (!record.outcome.seen || settings_.flashLines) {
        WriteWholeLine(STDERR_FILENO, FlashLine(record));
      }
    }
    LatencyProbeResult result;
    result.figures = SummariseFlashes(records_);
    result.summary = ProbeSummary(result.figures);
    if (result.figures.seen == 0) {
      result.failed = true;
      result.error = "latency-probe: the camera saw no flash: is it pointed at the window?";
    }
    return result;
  }

 private:
  LatencyProbeResult Failed() const {
    LatencyProbeResult result;
    result.failed = true;
    result.error = error_;
    result.figures = SummariseFlashes(records_);
    return result;
  }

  // Why the run cannot go on, in error_; empty when it can.
  bool Interrupted() {
    if (platform::DisplayLost()) {
      error_ = "latency-probe: display lost";
    } else if (end_.HasEnded() || end_.StopRequested() || platform::MainWindowQuitting()) {
      error_ = "latency-probe: the program ended after " + std::to_string(records_.size()) +
               " of " + std::to_string(settings_.flashes) + " flashes";
    } else {
      return false;
    }
    return true;
  }

  // The window in that shade; the moment it was shown. number 0 is the
  // black before the first flash.
  std::optional<std::int64_t> Show(Shade shade, int number) {
    const std::uint64_t request = platform::ShowDisplayFlash(
        shade == Shade::Light ? platform::DisplayFlash::White : platform::DisplayFlash::Black);
    if (request == 0) {
      error_ = "latency-probe: there is no SDL window to flash (headless has no glass)";
      return std::nullopt;
    }
    for (int waited = 0; waited < PROBE_SHOW_BOUND_MS;
         waited += static_cast<int>(PROBE_SLICE.count())) {
      if (const auto moment =
              platform::WaitForDisplayFlash(request, static_cast<int>(PROBE_SLICE.count()))) {
        return moment;
      }
      if (Interrupted()) {
        return std::nullopt;
      }
    }
    error_ = "latency-probe: the window did not show " +
             (number == 0 ? std::string("the black before the first flash")
                          : "flash " + std::to_string(number)) +
             " within " + std::to_string(PROBE_SHOW_BOUND_MS / 1000) + " s";
    return std::nullopt;
  }

  // One frame's sample, or none within a slice; false when the run cannot go on.
  bool TakeSample(std::optional<LumaSample>& sample) {
    sample = watch_.Next(PROBE_SLICE);
    if (sample && !sample->inRegion) {
      error_ = "latency-probe: --latency-region=" + RegionText(settings_.region) +
               " does not lie inside the camera's " + std::to_string(sample->width) + "x" +
               std::to_string(sample->height) + " picture";
      return false;
    }
    return !Interrupted();
  }

  // Until the judge is done with the level or flash it was given.
  bool Judge() {
    for (;;) {
      std::optional<LumaSample> sample;
      if (!TakeSample(sample)) {
        return false;
      }
      const auto state = sample ? judge_.Feed(*sample, platform::MonotonicNowNs())
                                : judge_.Tick(platform::MonotonicNowNs());
      if (state == FlashJudge::State::Done) {
        return true;
      }
    }
  }

  // Frames still go to the judge meanwhile: they are the level the next
  // flash starts from.
  bool WaitUntil(std::int64_t momentNs) {
    while (platform::MonotonicNowNs() < momentNs) {
      std::optional<LumaSample> sample;
      if (!TakeSample(sample)) {
        return false;
      }
      if (sample) {
        judge_.Feed(*sample, platform::MonotonicNowNs());
      }
    }
    return true;
  }

  const LatencyProbeSettings& settings_;
  const ProgramEnd& end_;
  FlashWatch& watch_;
  FlashJudge judge_;
  std::vector<FlashRecord> records_;
  std::string error_;
};

// Until the main window exists and its thread takes input; false when the
// program ended first or it never came.
bool AwaitMainWindow(const ProgramEnd& end, std::string* error) {
  const auto deadline = std::chrono::steady_clock::now() + milliseconds(PROBE_WINDOW_WAIT_MS);
  while (!platform::GetMainWindow() || !platform::WaitUntilInputHandled(PROBE_SLICE.count())) {
    if (end.WaitFor(PROBE_SLICE) || platform::MainWindowQuitting()) {
      *error = "latency-probe: the program ended before its window came up";
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      *error = "latency-probe: the main window did not come up within " +
               std::to_string(PROBE_WINDOW_WAIT_MS / 1000) + " s";
      return false;
    }
  }
  return true;
}

}  // namespace

LatencyProbeResult RunLatencyProbe(const LatencyProbeSettings& settings, const ProgramEnd& end) {
  FlashWatch watch(settings.region);
  LatencyProbeResult result;
  {
    ProbeScope scope(watch);
    if (!scope.Watching()) {
      result.failed = true;
      result.error = "latency-probe: cannot watch the camera: every frame observer is taken";
      return result;
    }
    result = ProbeRun(settings, end, watch).Run();
  }
  NoteGlassFigures(result.figures);
  return result;
}

ScriptOutcome RunLatencyProbeOption(const LatencyProbeSettings& settings, const ProgramEnd& end) {
  std::string error;
  if (!AwaitMainWindow(end, &error)) {
    return ScriptOutcome{true, false, error};
  }
  // As a user would: the capture key, which does nothing while capturing.
  if (!platform::PostKey(PROBE_CAPTURE_KEY, true) || !platform::PostKey(PROBE_CAPTURE_KEY, false) ||
      !platform::WaitUntilInputHandled(PROBE_INPUT_WAIT_MS)) {
    return ScriptOutcome{true, false, "latency-probe: the window did not take the capture key"};
  }
  const LatencyProbeResult result = RunLatencyProbe(settings, end);
  if (!result.summary.empty()) {
    WriteWholeLine(STDERR_FILENO, result.summary);
  }
  return ScriptOutcome{result.failed, !result.failed, result.error};
}

decltype(ScriptLimits::latencyProbe) LatencyProbeCommand(const LauncherOptions& options) {
  const CameraRegion region = options.latencyRegion;
  const bool flashLines = options.stats;
  return [region, flashLines](int flashes, const ProgramEnd& end, std::string* line,
                              std::string* error) {
    const LatencyProbeResult result =
        RunLatencyProbe(LatencyProbeSettings{flashes, region, flashLines}, end);
    *line = result.summary;
    *error = result.error;
    return !result.failed;
  };
}

}  // namespace launcher
