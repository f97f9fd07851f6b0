// Whether and when the camera saw each flash of the window, judged from the
// mean luma of the frames that followed it: the dark and light levels are
// measured on the first flashes, and a flash is seen by the first frame past
// halfway between them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "probe/flash_watch.h"

namespace launcher {

enum class Shade { Dark, Light };

struct JudgeLimits {
  std::int64_t missAfterNs = 2000000000;        // a flash not seen within 2 s is missed
  std::int64_t settleBoundNs = 1000000000;      // settling never waits longer than this
  std::int64_t firstFrameBoundNs = 5000000000;  // for the camera's first frame at all
  // The first level is taken no sooner than this after its shade was shown,
  // so that what the window showed before has left the camera.
  std::int64_t firstLevelAfterNs = 500000000;
  int settleFrames = 3;     // the frames a level is the mean of
  double minContrast = 20;  // luma steps of 255: less is no change seen
  // Settled: the last frames lie within this of each other, or within a
  // tenth of the step from the level before, whichever is more.
  double stableSpread = 4;
};

struct FlashOutcome {
  bool seen = false;
  std::int64_t latencyNs = 0;  // from the flash's moment to the time of the frame that showed it
  FrameTimeKind kind = FrameTimeKind::Read;
  std::int64_t shownNs = 0;  // the flash's moment
  LumaSample frame;          // the first frame that showed it
  double settledLuma = 0;    // the level its frames settled at
  int settledFrames = 0;     // of the frames that showed it, how many that level is the mean of
};

// Pure: fed samples and the time now (both CLOCK_MONOTONIC), it never waits.
class FlashJudge {
 public:
  enum class State { Watching, Done };

  explicit FlashJudge(JudgeLimits limits = {}) : limits_(limits) {}

  // The window shows shade from shownNs on, and it is no flash to time: its
  // level is measured once the frames have settled.
  void MeasureLevel(Shade shade, std::int64_t shownNs);
  // The window turned to shade at shownNs: a flash to time.
  void TimeFlash(Shade shade, std::int64_t shownNs);

  // Each frame, in the order read; and, while none comes, Tick, so that the
  // bounds are kept. Done once the level is measured or the flash seen and
  // settled, or missed.
  State Feed(const LumaSample& sample, std::int64_t nowNs);
  State Tick(std::int64_t nowNs);

  // The flash just timed, once Done.
  const FlashOutcome& Outcome() const { return outcome_; }
  std::optional<double> Level(Shade shade) const { return levels_[Index(shade)]; }
  // Whether any frame came since the window turned to the shade asked for.
  bool SawFrames() const { return !samples_.empty(); }
  // Whether the flash just timed was judged against both levels measured
  // before it (so it had a halfway mark from the start).
  bool TimedAgainstBothLevels() const { return midpointKnown_; }
  // Whether the flash just timed, seen, settled at its shade's level: within
  // a quarter of the step between the levels, and at least within half the
  // contrast asked for. A flash with fewer frames after it than the settling
  // asks for (a camera held back) is given the benefit of the doubt.
  bool SettledAtLevel() const;

 private:
  enum class Task { Level, Flash };
  enum class Phase { Looking, Settling, Done };

  static std::size_t Index(Shade shade) { return shade == Shade::Dark ? 0 : 1; }
  static Shade Other(Shade shade) { return shade == Shade::Dark ? Shade::Light : Shade::Dark; }
  void Begin(Task task, Shade shade, std::int64_t shownNs);
  bool Beyond(double luma, double mark) const { return rising_ ? luma >= mark : luma <= mark; }
  double MeanOfLast(int count) const;
  bool Settled(std::int64_t nowNs) const;
  void Finish();

  JudgeLimits limits_;
  std::array<std::optional<double>, 2> levels_{};
  // The last frames seen whatever the task, for the level just before a flash.
  std::array<double, 8> recent_{};
  std::size_t recentCount_ = 0;
  std::size_t recentNext_ = 0;

  Task task_ = Task::Level;
  Shade shade_ = Shade::Dark;
  Phase phase_ = Phase::Done;
  std::int64_t shownNs_ = 0;
  double from_ = 0;             // the level the camera showed before the flash
  double trigger_ = 0;          // a frame past it ends the looking
  bool rising_ = true;          // toward a higher luma
  bool midpointKnown_ = false;  // trigger_ is already halfway between two measured levels
  std::int64_t settleStartNs_ = 0;
  std::size_t triggerIndex_ = 0;
  std::vector<LumaSample> samples_;  // since the shade was shown
  FlashOutcome outcome_;
};

}  // namespace launcher
