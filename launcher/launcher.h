// The launcher's top level: options, display, camera, script, then WinMain.
#pragma once

namespace launcher {

// Runs the whole program and returns the process exit status.
int RunLauncher(int argc, char** argv);

}  // namespace launcher
