// When the SDL window sent each picture of the screen to the display server,
// kept for the last few presents, so that the latency probe can time the
// viewer's drawing from a frame's read to its picture on the glass.
#pragma once

#include <cstdint>

namespace platform::display {

// The display's thread, after a present of the screen at `version`
// (ScreenVersion read before drawing) was handed to the server at momentNs
// (CLOCK_MONOTONIC).
void NoteScreenShown(std::uint64_t version, std::int64_t momentNs);

}  // namespace platform::display
