// The latency probe's run: the viewer's drawing time is taken while it still
// draws, the window turns black and its level is taken, the picture is
// watched for motion of its own, then each flash is shown at a random moment
// of the camera's frame period, judged from the frames that follow it, and
// spaced from the next by the settling of the camera and at least half a
// second. Every wait is bounded and gives way to the program's end.
#include "probe/latency_probe.h"
#include "probe/probe_report.h"
#include "script/input_door.h"

#include <monotonic_clock.h>
#include <platform_seams.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>

#include "base/line_output.h"
#include "probe/flash_watch.h"
#include "probe/still_watch.h"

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
// The drawing time is the median of this many frames' read to screen, taken
// within the bound from the first (a display draws a frame within a refresh
// or two).
constexpr int PROBE_DRAW_FRAMES = 10;
constexpr std::int64_t PROBE_DRAW_BOUND_NS = 2000 * PROBE_NS_PER_MS;
constexpr std::int64_t PROBE_FIRST_FRAME_BOUND_NS = 5000 * PROBE_NS_PER_MS;
// The picture is watched this long with no flash: as long as a flash is
// looked for, so that motion of its own cannot pass for one.
constexpr std::int64_t PROBE_STILL_NS = 2000 * PROBE_NS_PER_MS;
// The frame period is the median of the last intervals between frames.
constexpr std::size_t PROBE_INTERVALS_KEPT = 32;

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
      : settings_(settings), end_(end), watch_(watch), random_(std::random_device{}()) {}

  LatencyProbeResult Run() {
    if (!MeasureDraw() || !MeasureDark() || !WatchStill()) {
      return Failed();
    }
    for (int number = 1; number <= settings_.flashes; ++number) {
      if (!Flash(number)) {
        return Failed();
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
    if (untrusted_) {
      // Flashes a moving picture may have passed by chance time nothing.
      result.figures = GlassFigures{};
      result.figures.flashes = static_cast<int>(records_.size());
    }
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

  // While the viewer still draws the camera's pictures: from each frame's
  // read to the window's first picture of the screen after it. The probe's
  // own frames are not drawn, so their drawing is taken to be this.
  bool MeasureDraw() {
    std::vector<std::int64_t> draws;
    const std::int64_t start = platform::MonotonicNowNs();
    std::int64_t deadline = 0;
    int frames = 0;
    while (frames < PROBE_DRAW_FRAMES && (frames == 0 || platform::MonotonicNowNs() < deadline)) {
      std::optional<LumaSample> sample;
      if (!TakeSample(sample)) {
        return false;
      }
      if (!sample) {
        if (frames == 0 && platform::MonotonicNowNs() - start >= PROBE_FIRST_FRAME_BOUND_NS) {
          error_ = "latency-probe: the camera delivered no frame within 5 s (is capture running?)";
          return false;
        }
        continue;
      }
      if (frames++ == 0) {
        deadline = platform::MonotonicNowNs() + PROBE_DRAW_BOUND_NS;
      }
      const std::int64_t left = std::max<std::int64_t>(deadline - platform::MonotonicNowNs(), 0);
      const auto shown = platform::WaitForScreenShown(sample->screenVersion + 1,
                                                      static_cast<int>(left / PROBE_NS_PER_MS));
      if (shown && *shown >= sample->readNs) {
        draws.push_back(*shown - sample->readNs);
      }
    }
    if (!draws.empty()) {
      std::sort(draws.begin(), draws.end());
      drawNs_ = draws[(draws.size() - 1) / 2];
    }
    return true;
  }

  bool MeasureDark() {
    const std::optional<std::int64_t> shown = Show(Shade::Dark, 0);
    if (!shown) {
      return false;
    }
    judge_.MeasureLevel(Shade::Dark, *shown);
    if (!Judge()) {
      return false;
    }
    if (!judge_.SawFrames()) {
      error_ = "latency-probe: the camera delivered no frame within 5 s (is capture running?)";
      return false;
    }
    return true;
  }

  // The dark window for a while, no flash: a picture that moves past the
  // first flash's mark meanwhile would pass the flashes by chance.
  bool WatchStill() {
    const double dark = judge_.Level(Shade::Dark).value_or(0);
    StillWatch still(dark, JudgeLimits{}.minContrast, platform::MonotonicNowNs(), PROBE_STILL_NS);
    for (;;) {
      std::optional<LumaSample> sample;
      if (!TakeSample(sample)) {
        return false;
      }
      const std::int64_t now = platform::MonotonicNowNs();
      if (sample) {
        judge_.Feed(*sample, now);
      }
      const auto state = sample ? still.Feed(*sample, now) : still.Tick(now);
      if (state == StillWatch::State::Still) {
        return true;
      }
      if (state == StillWatch::State::Moved) {
        char text[320];
        std::snprintf(text, sizeof text,
                      "latency-probe: the picture moved by itself before any flash (luma %.1f, "
                      "the dark window %.1f): the camera does not see a still window; point it "
                      "at the window, or give --latency-region on it",
                      still.Farthest(), dark);
        error_ = text;
        return false;
      }
    }
  }

  // Flash `number`, shown at a random moment of the camera's frame period,
  // judged and recorded; false when the run cannot go on.
  bool Flash(int number) {
    const Shade shade = number % 2 == 1 ? Shade::Light : Shade::Dark;
    if (!WaitUntil(platform::MonotonicNowNs() + RandomPhaseNs())) {
      return false;
    }
    const std::optional<std::int64_t> shown = Show(shade, number);
    if (!shown) {
      return false;
    }
    judge_.TimeFlash(shade, *shown);
    if (!Judge()) {
      return false;
    }
    const bool checkDark = shade == Shade::Dark && judge_.TimedAgainstBothLevels();
    const FlashRecord record{number, shade, judge_.Outcome(), drawNs_};
    records_.push_back(record);
    if (!record.outcome.seen || settings_.flashLines) {
      WriteWholeLine(STDERR_FILENO, FlashLine(record));
    }
    if (checkDark && !judge_.SettledAtLevel()) {
      NotBackAtDark(record);
      return false;
    }
    return WaitUntil(*shown + PROBE_FLASH_PERIOD_NS);
  }

  // A to-black flash whose frames did not come back to the dark level.
  void NotBackAtDark(const FlashRecord& record) {
    char where[64] = "did not come back";
    if (record.outcome.seen) {
      std::snprintf(where, sizeof where, "settled at luma %.1f", record.outcome.settledLuma);
    }
    char text[320];
    std::snprintf(text, sizeof text,
                  "latency-probe: flash %d (to black) %s, not at the dark level %.1f: the picture "
                  "changes by itself; point the camera at the window, or give --latency-region "
                  "on it",
                  record.number, where, judge_.Level(Shade::Dark).value_or(0));
    error_ = text;
    untrusted_ = true;
  }

  // A moment drawn evenly from one frame period: a flash shown just after a
  // frame would always wait a whole period, one just before hardly any.
  std::int64_t RandomPhaseNs() {
    if (intervalCount_ == 0) {
      return 0;
    }
    std::array<std::int64_t, PROBE_INTERVALS_KEPT> sorted{};
    const std::size_t count = std::min(intervalCount_, PROBE_INTERVALS_KEPT);
    std::copy_n(intervals_.begin(), count, sorted.begin());
    std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(count));
    const std::int64_t period = sorted[(count - 1) / 2];
    if (period <= 0) {
      return 0;
    }
    return std::uniform_int_distribution<std::int64_t>(0, period - 1)(random_);
  }

  void NoteInterval(const LumaSample& sample) {
    if (lastFrameNs_ && sample.timeNs > *lastFrameNs_) {
      intervals_[intervalCount_ % PROBE_INTERVALS_KEPT] = sample.timeNs - *lastFrameNs_;
      ++intervalCount_;
    }
    lastFrameNs_ = sample.timeNs;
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

  // One frame's sample, or none within a slice (or the shorter wait given);
  // false when the run cannot go on.
  bool TakeSample(std::optional<LumaSample>& sample, std::chrono::nanoseconds wait = PROBE_SLICE) {
    sample = watch_.Next(std::min<std::chrono::nanoseconds>(wait, PROBE_SLICE));
    if (sample && !sample->inRegion) {
      error_ = "latency-probe: --latency-region=" + RegionText(settings_.region) +
               " does not lie inside the camera's " + std::to_string(sample->width) + "x" +
               std::to_string(sample->height) + " picture";
      return false;
    }
    if (sample) {
      NoteInterval(*sample);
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
  // flash starts from. It ends at the moment, not at the frame after it, so
  // that what follows is not tied to the camera's frame clock.
  bool WaitUntil(std::int64_t momentNs) {
    for (std::int64_t now = platform::MonotonicNowNs(); now < momentNs;
         now = platform::MonotonicNowNs()) {
      std::optional<LumaSample> sample;
      if (!TakeSample(sample, std::chrono::nanoseconds(momentNs - now))) {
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
  std::optional<std::int64_t> drawNs_;
  bool untrusted_ = false;  // the picture changed by itself: no flash timed counts
  std::mt19937_64 random_;
  std::array<std::int64_t, PROBE_INTERVALS_KEPT> intervals_{};
  std::size_t intervalCount_ = 0;
  std::optional<std::int64_t> lastFrameNs_;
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
  const DoorOutcome pressed = PassInput(
      DoorInput{DoorInput::Kind::Key, PROBE_CAPTURE_KEY, 0},
      DoorWait{PROBE_INPUT_WAIT_MS, [&end] { return end.HasEnded() || end.StopRequested(); }});
  // At the program's end the probe stops at its first look for a frame.
  if (pressed != DoorOutcome::Handled && pressed != DoorOutcome::Ended) {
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
