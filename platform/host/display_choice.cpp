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

ChosenDisplay OpenChosenDisplay(DisplayChoice choice) {
  ChosenDisplay chosen;
  if (choice == DisplayChoice::Headless) {
    chosen.display = platform::HeadlessDisplay();
    return chosen;
  }
  // Without a desktop session the default does not even try SDL; an
  // explicit SDL_VIDEODRIVER (dummy, offscreen) is a deliberate choice.
  if (choice == DisplayChoice::Automatic && !EnvironmentHas("DISPLAY") &&
      !EnvironmentHas("WAYLAND_DISPLAY") && !EnvironmentHas("SDL_VIDEODRIVER")) {
    chosen.display = platform::HeadlessDisplay();
    chosen.note = "csi_app: no display is reachable (neither DISPLAY nor WAYLAND_DISPLAY is set); running headless";
    return chosen;
  }
  const char* why = nullptr;
  if (const platform::DisplayBackend* sdl = platform::OpenSdlDisplay(&why)) {
    chosen.display = sdl;
    chosen.sdl = true;
    return chosen;
  }
  const std::string reason = why ? why : "SDL could not start";
  if (choice == DisplayChoice::Automatic) {
    chosen.display = platform::HeadlessDisplay();
    chosen.note = "csi_app: no display is reachable (" + reason + "); running headless";
    return chosen;
  }
  chosen.error = "--display=sdl: " + reason;
  return chosen;
}

}  // namespace launcher
