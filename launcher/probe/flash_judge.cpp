// The latency probe's judgement of each flash. A flash to a shade whose
// level is not known yet waits for the frames to move clearly away from the
// level before it, lets them settle, takes the new level, and then looks
// back for the first frame past halfway; once both levels are known, that
// halfway mark is where it looks from the start.
#include "probe/flash_judge.h"

#include <algorithm>
#include <cmath>

namespace launcher {
namespace {

constexpr double JUDGE_STABLE_SHARE = 0.1;  // of the step, for settling

}  // namespace

void FlashJudge::Begin(Task task, Shade shade, std::int64_t shownNs) {
  task_ = task;
  shade_ = shade;
  shownNs_ = shownNs;
  samples_.clear();
  outcome_ = FlashOutcome{};
  triggerIndex_ = 0;
  midpointKnown_ = false;
}

void FlashJudge::MeasureLevel(Shade shade, std::int64_t shownNs) {
  Begin(Task::Level, shade, shownNs);
  phase_ = Phase::Settling;
  settleStartNs_ = shownNs;
  from_ = 0;
}

void FlashJudge::TimeFlash(Shade shade, std::int64_t shownNs) {
  Begin(Task::Flash, shade, shownNs);
  phase_ = Phase::Looking;
  // What the camera showed just before, by the level measured when it is
  // known, else by its last frames.
  if (const auto other = levels_[Index(Other(shade))]) {
    from_ = *other;
  } else if (recentCount_ > 0) {
    double sum = 0;
    for (std::size_t i = 0; i < recentCount_; ++i) {
      sum += recent_[i];
    }
    from_ = sum / static_cast<double>(recentCount_);
  } else {
    from_ = shade == Shade::Light ? 0 : 255;
  }
  const auto target = levels_[Index(shade)];
  if (target && std::abs(*target - from_) >= limits_.minContrast) {
    rising_ = *target > from_;
    trigger_ = (from_ + *target) / 2;
    midpointKnown_ = true;
  } else {
    rising_ = shade == Shade::Light;
    trigger_ = rising_ ? from_ + limits_.minContrast : from_ - limits_.minContrast;
  }
}

FlashJudge::State FlashJudge::Feed(const LumaSample& sample, std::int64_t nowNs) {
  const std::size_t keep = std::min<std::size_t>(recent_.size(), limits_.settleFrames);
  recent_[recentNext_] = sample.luma;
  recentNext_ = (recentNext_ + 1) % std::max<std::size_t>(keep, 1);
  recentCount_ = std::min(recentCount_ + 1, keep);
  // A frame taken before the window changed cannot show the change.
  if (phase_ == Phase::Done || sample.timeNs <= shownNs_) {
    return Tick(nowNs);
  }
  samples_.push_back(sample);
  if (phase_ == Phase::Looking && Beyond(sample.luma, trigger_)) {
    phase_ = Phase::Settling;
    settleStartNs_ = nowNs;
    triggerIndex_ = samples_.size() - 1;
  }
  if (phase_ == Phase::Settling && Settled(nowNs)) {
    Finish();
  }
  return Tick(nowNs);
}

FlashJudge::State FlashJudge::Tick(std::int64_t nowNs) {
  switch (phase_) {
    case Phase::Done:
      break;
    case Phase::Looking:
      if (nowNs - shownNs_ >= limits_.missAfterNs) {
        phase_ = Phase::Done;  // missed: outcome_ stays unseen
      }
      break;
    case Phase::Settling: {
      // A level waits for the camera's first frame longer than for settling.
      const std::int64_t bound =
          task_ == Task::Level && samples_.empty()
              ? limits_.firstFrameBoundNs
              : limits_.settleBoundNs + (task_ == Task::Level ? limits_.firstLevelAfterNs : 0);
      if (nowNs - settleStartNs_ >= bound) {
        Finish();
      }
      break;
    }
  }
  return phase_ == Phase::Done ? State::Done : State::Watching;
}

double FlashJudge::MeanOfLast(int count) const {
  const std::size_t taken = std::min<std::size_t>(samples_.size(), static_cast<std::size_t>(count));
  double sum = 0;
  for (std::size_t i = samples_.size() - taken; i < samples_.size(); ++i) {
    sum += samples_[i].luma;
  }
  return taken > 0 ? sum / static_cast<double>(taken) : 0;
}

bool FlashJudge::Settled(std::int64_t nowNs) const {
  const auto frames = static_cast<std::size_t>(limits_.settleFrames);
  if (task_ == Task::Level) {
    if (nowNs - shownNs_ < limits_.firstLevelAfterNs || samples_.size() < frames) {
      return false;
    }
  } else if (samples_.size() - triggerIndex_ < frames) {
    return false;
  }
  const auto last = samples_.end() - static_cast<std::ptrdiff_t>(frames);
  const auto [low, high] =
      std::minmax_element(last, samples_.end(),
                          [](const LumaSample& a, const LumaSample& b) { return a.luma < b.luma; });
  const double step = task_ == Task::Flash ? std::abs(MeanOfLast(limits_.settleFrames) - from_) : 0;
  return high->luma - low->luma <= std::max(limits_.stableSpread, JUDGE_STABLE_SHARE * step);
}

void FlashJudge::Finish() {
  phase_ = Phase::Done;
  if (samples_.empty()) {
    return;  // a level with no frame at all: nothing measured
  }
  const double level = MeanOfLast(limits_.settleFrames);
  auto& known = levels_[Index(shade_)];
  if (task_ == Task::Level) {
    known = level;
    return;
  }
  // The first flashes of each shade give the levels; later ones are judged
  // against them.
  if (!midpointKnown_) {
    known = level;
    if (!levels_[Index(Other(shade_))]) {
      levels_[Index(Other(shade_))] = from_;
    }
    trigger_ = (from_ + level) / 2;
  }
  // Past halfway may come before the frame that ended the looking (a step
  // smaller than the contrast asked for), or after it (a larger one).
  std::size_t seen = triggerIndex_;
  for (std::size_t i = 0; i < samples_.size(); ++i) {
    if (Beyond(samples_[i].luma, trigger_)) {
      seen = i;
      break;
    }
  }
  outcome_.seen = true;
  outcome_.latencyNs = samples_[seen].timeNs - shownNs_;
  outcome_.kind = samples_[seen].kind;
  outcome_.shownNs = shownNs_;
  outcome_.frame = samples_[seen];
  // The level it settled at, from the frames that showed it only: a camera
  // held back may give fewer than the settling asks for before its bound.
  const std::size_t from = std::max(
      seen, samples_.size() - std::min<std::size_t>(samples_.size(), limits_.settleFrames));
  double sum = 0;
  for (std::size_t i = from; i < samples_.size(); ++i) {
    sum += samples_[i].luma;
  }
  outcome_.settledLuma = sum / static_cast<double>(samples_.size() - from);
  outcome_.settledFrames = static_cast<int>(samples_.size() - from);
}

bool FlashJudge::SettledAtLevel() const {
  const auto dark = levels_[Index(Shade::Dark)];
  const auto light = levels_[Index(Shade::Light)];
  if (!outcome_.seen || !dark || !light) {
    return false;
  }
  if (outcome_.settledFrames < limits_.settleFrames) {
    return true;  // too few frames after it to say
  }
  const double bound = std::max(limits_.minContrast / 2, std::abs(*light - *dark) / 4);
  return std::abs(outcome_.settledLuma - *levels_[Index(shade_)]) <= bound;
}

}  // namespace launcher
