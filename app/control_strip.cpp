// The control strip: its eight buttons, and the tables that map commands and keys to actions.
#include <cstdint>

#include <app_shell.h>
#include <app_state.h>
#include <camera_device.h>
#include <frame_capture.h>

namespace {

// Client coordinates of the main window; the picture starts below, at PICTURE_TOP.
constexpr int BUTTON_TOP = 2;
constexpr int BUTTON_HEIGHT = 20;

struct ButtonRow {
  int id;
  const wchar_t* label;
  int x;
  int width;
};

constexpr ButtonRow BUTTON_TABLE[] = {
    {IDC_CAPTURE, L"capture", 0, 55}, {IDC_STOP, L"stop", 60, 40},
    {IDC_SHOT, L"shot", 105, 40},     {IDC_QUIT, L"Quit", 150, 40},
    {IDC_PLUS, L"+", 205, 15},        {IDC_MINUS, L"-", 220, 15},
    {IDC_RGB, L"RGB", 250, 50},       {IDC_YUV, L"YUV", 300, 50},
};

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

// A step is refused while capturing; otherwise a worker that was told to stop
// may still be inside its last frame, at the old size, and is waited for.
// Returns whether the step may go on.
bool PrepareSizeStep() {
  if (appState.capturing.load() != 0) {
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

struct ActionRow {
  WPARAM code;
  void (*action)();
};

constexpr ActionRow COMMAND_TABLE[] = {
    {IDC_CAPTURE, StartCaptureIfIdle},
    {IDC_STOP, StopCapture},
    {IDC_SHOT, TakeShot},
    {IDC_QUIT, QuitProgram},
    {IDC_PLUS, StepUpToButtonCeiling},
    {IDC_MINUS, StepDown},
    {IDC_RGB, SelectRgb},
    {IDC_YUV, SelectYuv},
};

// Letters arrive as their upper-case character codes.
constexpr ActionRow KEY_TABLE[] = {
    {'C', StartCaptureIfIdle},
    {'P', CaptureOneFrame},
    {'Q', QuitProgram},
    {'S', StopCapture},
    {VK_OEM_2, StepDown},
    {VK_OEM_6, StepUpToKeyCeiling},
};

template <std::size_t N>
void RunAction(const ActionRow (&table)[N], WPARAM code) {
  for (const ActionRow& row : table) {
    if (row.code == code) {
      row.action();
      return;
    }
  }
}

}  // namespace

void CreateControlStrip(HWND window) {
  // `window` is the main window: appState.mainWindow is set only once its
  // CreateWindowExW has returned.
  for (const ButtonRow& button : BUTTON_TABLE) {
    CreateWindowExW(0, L"BUTTON", button.label, WS_CHILD | WS_VISIBLE, button.x, BUTTON_TOP,
                    button.width, BUTTON_HEIGHT, window,
                    reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(button.id)), nullptr,
                    nullptr);
  }
}

void HandleCommand(WPARAM wParam) { RunAction(COMMAND_TABLE, LOWORD(wParam)); }

void HandleKeyDown(WPARAM wParam) {
  NKDbgPrintfW(L"Pressed key 0x%x\r\n", static_cast<unsigned>(wParam));
  RunAction(KEY_TABLE, wParam);
}
