// The control strip: its eight buttons and their commands in one table, and the
// table that maps keys to the same actions.
#include <cstdint>

#include <app_shell.h>
#include <app_state.h>
#include <camera_device.h>
#include <frame_capture.h>

namespace {

// Client coordinates of the main window; the picture starts below, at PICTURE_TOP.
constexpr int BUTTON_TOP = 2;
constexpr int BUTTON_HEIGHT = 20;

void StartCaptureIfIdle() {
  if (appState.capturing.load() == 0) {
    StartCapture();
  }
}

void StopCapture() { appState.capturing.store(0); }

void QuitProgram() {
  appState.capturing.store(0);
  PostQuitMessage(0);
}

// P: a filled capture on the UI thread, once a stopping worker has left.
void CaptureOneFrame() {
  StopCaptureAndWait();
  CaptureAndPresent();
}

// A step is refused while the size is locked; otherwise a worker that was
// told to stop may still be inside its last frame, at the old size, and is
// waited for. Returns whether the step may go on.
bool PrepareSizeStep() {
  if (IsFrameSizeLocked()) {
    return false;
  }
  StopCaptureAndWait();
  return true;
}

void StepDown() {
  if (PrepareSizeStep()) {
    StepResolutionDown();
  }
}

void StepUpToButtonCeiling() {
  if (PrepareSizeStep()) {
    StepResolutionUp(RESOLUTION_CEILING_BUTTON);
  }
}

void StepUpToKeyCeiling() {
  if (PrepareSizeStep()) {
    StepResolutionUp(RESOLUTION_CEILING_KEY);
  }
}

void SelectRgb() { SelectFormat(CAMERA_FORMAT_RGB); }

void SelectYuv() { SelectFormat(CAMERA_FORMAT_YUV); }

// One row per button, in the order they are created: its command identifier
// (also its control identifier), label, place in the strip and action.
struct StripButton {
  int id;
  const wchar_t* label;
  int x;
  int width;
  void (*action)();
};

constexpr StripButton STRIP_TABLE[] = {
    {IDC_CAPTURE, L"capture", 0, 55, StartCaptureIfIdle},
    {IDC_STOP, L"stop", 60, 40, StopCapture},
    {IDC_SHOT, L"shot", 105, 40, TakeShot},
    {IDC_QUIT, L"Quit", 150, 40, QuitProgram},
    {IDC_PLUS, L"+", 205, 15, StepUpToButtonCeiling},
    {IDC_MINUS, L"-", 220, 15, StepDown},
    {IDC_RGB, L"RGB", 250, 50, SelectRgb},
    {IDC_YUV, L"YUV", 300, 50, SelectYuv},
};

struct KeyRow {
  WPARAM code;
  void (*action)();
};

// Letters arrive as their upper-case character codes.
constexpr KeyRow KEY_TABLE[] = {
    {'C', StartCaptureIfIdle}, {'P', CaptureOneFrame}, {'Q', QuitProgram},
    {'S', StopCapture},        {VK_OEM_2, StepDown},   {VK_OEM_6, StepUpToKeyCeiling},
};

}  // namespace

void CreateControlStrip(HWND window) {
  // `window` is the main window: appState.mainWindow is set only once its
  // CreateWindowExW has returned.
  for (const StripButton& button : STRIP_TABLE) {
    CreateWindowExW(0, L"BUTTON", button.label, WS_CHILD | WS_VISIBLE, button.x, BUTTON_TOP,
                    button.width, BUTTON_HEIGHT, window,
                    reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(button.id)), nullptr,
                    nullptr);
  }
}

void HandleCommand(WPARAM wParam) {
  // The command is the low word; a notification code may ride in the high word.
  const int command = LOWORD(wParam);
  for (const StripButton& button : STRIP_TABLE) {
    if (button.id == command) {
      button.action();
      return;
    }
  }
}

void HandleKeyDown(WPARAM wParam) {
  NKDbgPrintfW(L"Pressed key 0x%x\r\n", static_cast<unsigned>(wParam));
  for (const KeyRow& key : KEY_TABLE) {
    if (key.code == wParam) {
      key.action();
      return;
    }
  }
}
