// Which display the screen goes to: the options' choice, or for the default
// an SDL window when a desktop is reachable and headless otherwise.
#pragma once

#include <display_backend.h>

#include <string>

#include "options/launcher_options.h"
#include "outputs/run_stats.h"

namespace launcher {

// The tool's start-up frame (the camera's largest) below its control strip.
inline constexpr int STARTUP_FRAME_WIDTH = 1280;
inline constexpr int STARTUP_FRAME_HEIGHT = 1024;

struct ScreenSize {
  int width = 0;
  int height = 0;
};

// The screen to make before the display opens: --screen as given; without
// it, where a display may open, one that shows the whole start-up frame and
// its strip (the window then fits the desktop); headless, the default size.
ScreenSize StartingScreen(const LauncherOptions& options);
// Whether a desktop session is there to open a window on.
bool DisplayReachable();

struct ChosenDisplay {
  const platform::DisplayBackend* display = nullptr;
  bool sdl = false;  // CloseSdlDisplay is owed at the end
  std::string note;  // a line for standard error when the default fell back to headless
};

// Opens the display into *chosen; when the one asked for cannot be opened
// returns false, leaves *chosen alone and fills error (when given) with why.
// Call on the thread that will run the message loop, after CreateScreen.
// zoom: the SDL window's starting scale (0: 1, or what fits the desktop).
bool OpenChosenDisplay(DisplayChoice choice, int zoom, ChosenDisplay* chosen, std::string* error);

}  // namespace launcher
