// The band the stream lays across a picture that is not live: "capture
// stopped" or "no signal", so a client sees why the picture stands still.
#pragma once

#include <cstdint>
#include <string_view>

namespace launcher {

inline constexpr std::string_view BAND_CAPTURE_STOPPED = "capture stopped";
inline constexpr std::string_view BAND_NO_SIGNAL = "no signal";

// The band's colours in 5-5-5, for the tests that look for it.
inline constexpr std::uint16_t BAND_BACKGROUND = 0x0C63;  // (3, 3, 3)
inline constexpr std::uint16_t BAND_TEXT = 0x7FE0;        // (31, 31, 0), yellow

// Across the middle of a width x height 5-5-5 picture (a copy of the screen),
// the text centred in it, as large as fits a third of the width.
void DrawPictureBand(std::uint16_t* pixels, int width, int height, std::string_view text);

}  // namespace launcher
