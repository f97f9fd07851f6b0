// The one instance of the program state and its return to start-up values.
#include "app_state.h"

AppState appState;

void ResetAppState() {
  // A fresh record holds the start-up values; its atomics cannot be assigned
  // whole, so each field is copied over.
  const AppState fresh;
  appState.width.store(fresh.width.load());
  appState.height.store(fresh.height.load());
  appState.resolutionIndex = fresh.resolutionIndex;
  appState.displayFormat.store(fresh.displayFormat.load());
  appState.mainWindow = fresh.mainWindow;
  appState.frameBuffer = fresh.frameBuffer;
  appState.cameraDevice = fresh.cameraDevice;
  appState.fillValue.store(fresh.fillValue.load());
  appState.capturing.store(fresh.capturing.load());
  appState.captureThread = fresh.captureThread;
}
