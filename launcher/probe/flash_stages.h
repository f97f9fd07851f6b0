// A flash's way from the window to the viewer's screen, by stage: the
// camera (scan-out, exposure, read-out: flash to capture), the transport
// (network, decoder, queues: capture to arrival in the driver), the wait
// (arrival to the viewer's read) and the drawing (read to the picture on the
// screen). A time the source does not give joins the two stages around it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "outputs/glass_figures.h"

namespace launcher {

// The moments of one flash, CLOCK_MONOTONIC; a negative capture or arrival
// time is one the source does not know.
struct FlashMoments {
  std::int64_t shownNs = 0;     // the display server had the flash
  std::int64_t captureNs = -1;  // the frame that showed it was captured
  std::int64_t arrivalNs = -1;  // it reached the driver
  std::int64_t readNs = 0;      // the viewer read it
};

struct StageTimes {
  // Milliseconds per stage; a stage merged into the one after it holds 0
  // and the later one the sum (camera into transport, transport into wait).
  std::array<double, FLASH_STAGE_COUNT> ms{};
  double totalMs = 0;  // flash to screen: the sum of the stages
};

StageBounds BoundsOf(const FlashMoments& moments, std::optional<std::int64_t> drawNs);
StageBounds CommonBounds(const StageBounds& a, const StageBounds& b);

// drawNs: the viewer's read-to-screen time measured before the probe; none
// leaves the drawing out of the total.
StageTimes StagesOf(const FlashMoments& moments, const StageBounds& bounds,
                    std::optional<std::int64_t> drawNs);

// "camera 18.1, transport 31.7, wait 1.4, draw 1.1 ms"; merged stages are
// named together with the reason, "camera+transport 49.8 (no capture
// time)", and a drawing not measured ends "wait 1.4 ms, draw not measured".
std::string StagesText(const std::array<double, FLASH_STAGE_COUNT>& ms, const StageBounds& bounds);

}  // namespace launcher
