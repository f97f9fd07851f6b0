// Which display the screen goes to: the options' choice, or for the default
// an SDL window when a desktop is reachable and headless otherwise.
#include "display_choice.h"

#include <cstdlib>

#include <report_failure.h>

namespace launcher {
namespace {

bool EnvironmentHas(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

bool DisplayReachable() { return EnvironmentHas("DISPLAY") || EnvironmentHas("WAYLAND_DISPLAY"); }

ScreenSize StartingScreen(const LauncherOptions& options) {
  const bool mayOpen = options.display == DisplayChoice::Sdl ||
                       (options.display == DisplayChoice::Automatic && DisplayReachable());
  if (options.screenGiven || !mayOpen) {
    return {options.screenWidth, options.screenHeight};
  }
  return {STARTUP_FRAME_WIDTH, STARTUP_FRAME_HEIGHT + TOOL_STRIP_HEIGHT};
}

bool OpenChosenDisplay(DisplayChoice choice, int zoom, ChosenDisplay* chosen, std::string* error) {
  if (choice == DisplayChoice::Headless) {
    *chosen = ChosenDisplay{platform::HeadlessDisplay(), false, {}};
    return true;
  }
  // Without a desktop session the default does not even try SDL. SDL's
  // windowless drivers (SDL_VIDEODRIVER=dummy or offscreen) serve only an
  // explicit --display=sdl: a default run with a script must stay headless,
  // so that the script's end closes the window.
  if (choice == DisplayChoice::Automatic && !DisplayReachable()) {
    *chosen = ChosenDisplay{platform::HeadlessDisplay(), false,
                            "csi_app: no display is reachable (neither DISPLAY nor WAYLAND_DISPLAY "
                            "is set); running headless"};
    return true;
  }
  std::string why;
  if (const platform::DisplayBackend* sdl = platform::OpenSdlDisplay(&why, zoom)) {
    *chosen = ChosenDisplay{sdl, true, {}};
    return true;
  }
  const std::string reason = why.empty() ? "SDL could not start" : why;
  if (choice == DisplayChoice::Automatic) {
    *chosen = ChosenDisplay{platform::HeadlessDisplay(), false,
                            "csi_app: no display is reachable (" + reason + "); running headless"};
    return true;
  }
  return platform::ReportFailure(error, "--display=sdl: " + reason);
}

}  // namespace launcher
