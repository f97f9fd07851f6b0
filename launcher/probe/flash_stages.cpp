// The stages of a flash from its moments, and their words.
#include "probe/flash_stages.h"

#include <cstdio>

namespace launcher {
namespace {

// Splits one flash's delay into consecutive stages and words them. BoundsOf tells which moments
// are known, CommonBounds narrows that to what two flashes share, and StagesOf and StagesText must
// be given the same bounds so that figures and names merge alike.
constexpr double STAGES_NS_PER_MS = 1e6;
constexpr const char* STAGE_NAMES[FLASH_STAGE_COUNT] = {"camera", "transport", "wait", "draw"};

double Ms(std::int64_t ns) { return static_cast<double>(ns) / STAGES_NS_PER_MS; }

}  // namespace

StageBounds BoundsOf(const FlashMoments& moments, std::optional<std::int64_t> drawNs) {
  return StageBounds{moments.captureNs >= 0, moments.arrivalNs >= 0, drawNs.has_value()};
}

// A time counts only if both sides have it, so figures split by the result have the same stages
// merged.
StageBounds CommonBounds(const StageBounds& a, const StageBounds& b) {
  return StageBounds{a.capture && b.capture, a.arrival && b.arrival, a.draw && b.draw};
}

StageTimes StagesOf(const FlashMoments& moments, const StageBounds& bounds,
                    std::optional<std::int64_t> drawNs) {
  // Each stage runs from the last moment known before it to its own end.
  StageTimes times;
  std::int64_t from = moments.shownNs;
  // An unknown capture leaves from at shownNs: shown at 0, arrival at 49.8 ms and read at 51.2 ms
  // give 0, 49.8 and 1.4.
  if (bounds.capture && moments.captureNs >= 0) {
    times.ms[0] = Ms(moments.captureNs - from);
    from = moments.captureNs;
  }
  if (bounds.arrival && moments.arrivalNs >= 0) {
    times.ms[1] = Ms(moments.arrivalNs - from);
    from = moments.arrivalNs;
  }
  times.ms[2] = Ms(moments.readNs - from);
  // drawNs is a duration, not a moment, so from is not subtracted.
  times.ms[3] = bounds.draw && drawNs ? Ms(*drawNs) : 0;
  times.totalMs = Ms(moments.readNs - moments.shownNs) + times.ms[3];
  return times;
}

std::string StagesText(const std::array<double, FLASH_STAGE_COUNT>& ms, const StageBounds& bounds) {
  // The end of stage i is known: capture ends the camera, arrival the transport.
  const bool ends[FLASH_STAGE_COUNT] = {bounds.capture, bounds.arrival, true, true};
  std::string text;
  std::string names;
  for (int stage = 0; stage < FLASH_STAGE_COUNT; ++stage) {
    // Names pile up until a stage with a known end; with neither time known, the wait's figure is
    // labelled camera+transport+wait.
    names += (names.empty() ? "" : "+") + std::string(STAGE_NAMES[stage]);
    if (!ends[stage]) {
      continue;
    }
    if (stage == FLASH_STAGE_COUNT - 1 && !bounds.draw) {
      return text + " ms, draw not measured";
    }
    char part[96];
    std::snprintf(part, sizeof part, "%s %.1f", names.c_str(), ms[stage]);
    text += (text.empty() ? "" : ", ") + std::string(part);
    // At most one printed group is merged, since the wait's end is always known, so one reason
    // covers it.
    if (names.find('+') != std::string::npos) {
      text += !bounds.capture && !bounds.arrival ? " (no capture or arrival time)"
              : !bounds.capture                  ? " (no capture time)"
                                                 : " (no arrival time)";
    }
    names.clear();
  }
  return text + " ms";
}

}  // namespace launcher
