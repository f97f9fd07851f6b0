// The launcher's top level: options, display, camera, script, then WinMain.
#include "launcher.h"

#include <platform.h>

namespace launcher {

int RunLauncher(int, char**) { return WinMain(nullptr, nullptr, nullptr, SW_SHOW); }

}  // namespace launcher
