// Starting the tool as the platform's start-up code does: a clean platform and
// program state and a black screen, then WinMain on a UI thread of its own,
// and closing it as a user does. The behaviour tests and the benchmarks both
// start the tool here.
#pragma once

#include <optional>

#include <app_state.h>
#include <platform.h>
#include <platform_seams.h>

#include "program_runner.h"

namespace tooltest {

// Nothing of an earlier run is left; register a camera before starting.
inline void PrepareToolRun(int screenWidth, int screenHeight) {
  platform::ResetPlatform();
  ResetAppState();
  platform::CreateScreen(screenWidth, screenHeight);
}

inline void RunToolOn(UiThread& ui) {
  ui.Start([] { return WinMain(nullptr, nullptr, nullptr, 0); });
}

// Runs the tool and waits until its main window has handled its first messages.
inline bool StartToolOn(UiThread& ui) {
  RunToolOn(ui);
  return ui.WaitForMainWindow();
}

// Closes the main window as its close box does and returns WinMain's result;
// empty when there was no window to close or the tool did not end in time.
inline std::optional<int> CloseToolOn(UiThread& ui) {
  if (!platform::PostCloseRequest()) {
    return std::nullopt;
  }
  return ui.Join();
}

}  // namespace tooltest
