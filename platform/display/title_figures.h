// The figures a display shows after the main window's title.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The figures set since the last call, or nothing when they did not change.
// On the display's thread.
std::optional<std::string> TakeTitleFigures();
void ResetTitleFigures();

}  // namespace platform
