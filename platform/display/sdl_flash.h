// The flashes the SDL window shows in place of the screen for the latency
// probe: the one asked for, and the moment each was shown.
#pragma once

#include <cstdint>

#include "platform_seams.h"

namespace platform::display {

struct FlashRequest {
  DisplayFlash flash = DisplayFlash::Off;
  std::uint64_t number = 0;  // 0 before any request
};

// Any thread: the request that replaces the current one; its number.
std::uint64_t RequestFlash(DisplayFlash flash);
// The display's thread, each present: one atomic load.
FlashRequest RequestedFlash();
// The display's thread: request number reached the display server at
// momentNs (CLOCK_MONOTONIC).
void NoteFlashShown(std::uint64_t number, std::int64_t momentNs);
// A new window: no flash asked for, none shown.
void ResetFlashes();

}  // namespace platform::display
