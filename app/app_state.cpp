// The one instance of the program state and its return to start-up values.
#include "app_state.h"

AppState appState;

void ResetAppState() {
  appState.width.store(1280);
  appState.height.store(1024);
  appState.resolutionIndex = 6;
  appState.displayFormat.store(static_cast<std::int32_t>(CAMERA_FORMAT_YUV));
  appState.mainWindow = nullptr;
  appState.frameBuffer = nullptr;
  appState.cameraDevice = nullptr;
  appState.fillValue.store(0);
  appState.capturing.store(0);
  appState.captureThread = nullptr;
}
