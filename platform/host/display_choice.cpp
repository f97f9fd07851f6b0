// Which display the screen goes to: the options' choice, or for the default
// an SDL window when a desktop is reachable and headless otherwise.
#include "display_choice.h"

#include <cstdlib>

namespace launcher {
namespace {

bool EnvironmentHas(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

ChosenDisplay OpenChosenDisplay(DisplayChoice choice, int zoom) {
  ChosenDisplay chosen;
  if (choice == DisplayChoice::Headless) {
    chosen.display = platform::HeadlessDisplay();
    return chosen;
  }
  // Without a desktop session the default does not even try SDL. SDL's
  // windowless drivers (SDL_VIDEODRIVER=dummy or offscreen) serve only an
  // explicit --display=sdl: a default run with a script must stay headless,
  // so that the script's end closes the window.
  if (choice == DisplayChoice::Automatic && !EnvironmentHas("DISPLAY") &&
      !EnvironmentHas("WAYLAND_DISPLAY")) {
    chosen.display = platform::HeadlessDisplay();
    chosen.note = "csi_app: no display is reachable (neither DISPLAY nor WAYLAND_DISPLAY is set); running headless";
    return chosen;
  }
  std::string why;
  if (const platform::DisplayBackend* sdl = platform::OpenSdlDisplay(&why, zoom)) {
    chosen.display = sdl;
    chosen.sdl = true;
    return chosen;
  }
  const std::string reason = why.empty() ? "SDL could not start" : why;
  if (choice == DisplayChoice::Automatic) {
    chosen.display = platform::HeadlessDisplay();
    chosen.note = "csi_app: no display is reachable (" + reason + "); running headless";
    return chosen;
  }
  chosen.error = "--display=sdl: " + reason;
  return chosen;
}

}  // namespace launcher
