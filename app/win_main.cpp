// Start-up, the message loop and shutdown, and the routing of the main window's messages.
#include <app_shell.h>
#include <app_state.h>
#include <camera_device.h>
#include <frame_capture.h>

namespace {

constexpr const wchar_t* MAIN_WINDOW_CLASS = L"CSICLASS";
constexpr const wchar_t* MAIN_WINDOW_TITLE = L"CSI_APP";
// No caption style: the window has no non-client area and covers the screen.
constexpr DWORD MAIN_WINDOW_STYLE = WS_VISIBLE | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

void ShowStartupError(LPCWSTR text) { MessageBoxW(nullptr, text, L"ERROR", MB_OK); }

// Clearing the pointer keeps the shared record from holding a freed address. No capture worker may
// be running by then, since it writes through this same field.
void ReleaseFrameBuffer() {
  LocalFree(appState.frameBuffer);
  appState.frameBuffer = nullptr;
}

void CloseCameraDevice() {
  CloseHandle(appState.cameraDevice);
  appState.cameraDevice = nullptr;
}

// Returns 0 when registration fails. The background is a stock brush, so nothing here has to
// delete it.
ATOM RegisterMainWindowClass(HINSTANCE instance) {
  WNDCLASSW windowClass{};
  windowClass.style = 0;
  windowClass.lpfnWndProc = MainWndProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = instance;
  windowClass.hIcon = nullptr;
  windowClass.hCursor = nullptr;
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = MAIN_WINDOW_CLASS;
  return RegisterClassW(&windowClass);
}

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE, wchar_t*, int) {
  // LMEM_FIXED makes the returned handle the memory's address itself, which is what allows the
  // cast to BYTE*.
  appState.frameBuffer = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, FRAME_BUFFER_BYTES));
  if (appState.frameBuffer == nullptr) {
    ShowStartupError(L"Could not allocate memory for picture");
    return APP_EXIT_NO_FRAME_BUFFER;
  }

  appState.cameraDevice = OpenCameraDevice();
  // A failed open yields INVALID_HANDLE_VALUE rather than null. It is turned into null so that the
  // record has one value for "no device", and CloseCameraDevice is skipped because there is
  // nothing to close.
  if (appState.cameraDevice == INVALID_HANDLE_VALUE) {
    appState.cameraDevice = nullptr;
    ShowStartupError(L"Could not load camera driver");
    ReleaseFrameBuffer();
    return APP_EXIT_NO_CAMERA;
  }

  if (RegisterMainWindowClass(instance) == 0) {
    ShowStartupError(L"Could not register Window-class");
    CloseCameraDevice();
    ReleaseFrameBuffer();
    return APP_EXIT_NO_WINDOW_CLASS;
  }

  appState.mainWindow = CreateWindowExW(
      WS_EX_CAPTIONOKBTN, MAIN_WINDOW_CLASS, MAIN_WINDOW_TITLE, MAIN_WINDOW_STYLE, CW_USEDEFAULT,
      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  // From here on each failure path undoes the earlier steps in reverse order: device first, then
  // buffer.
  if (!IsWindow(appState.mainWindow)) {
    appState.mainWindow = nullptr;
    CloseCameraDevice();
    ReleaseFrameBuffer();
    return APP_EXIT_NO_WINDOW;
  }
  ShowWindow(appState.mainWindow, SW_SHOW);
  UpdateWindow(appState.mainWindow);

  MSG message{};
  // The null window filter also takes messages for the strip's buttons. WM_QUIT makes GetMessageW
  // return 0 but still fills `message`, so its wParam is the exit code below: 0 from both
  // QuitProgram and WM_DESTROY.
  while (GetMessageW(&message, nullptr, 0, 0) != 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  // A worker may still be inside a frame, using the buffer and the device.
  StopCaptureAndWait();
  CloseCameraDevice();
  ReleaseFrameBuffer();
  return static_cast<int>(message.wParam);
}

// Handled messages break rather than return, so they reach DefWindowProcW as well. For WM_CREATE
// its result of 0 lets the window's creation go on.
LRESULT MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      CreateControlStrip(window);
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      break;
    case WM_KEYDOWN:
      HandleKeyDown(wParam);
      break;
    case WM_COMMAND:
      HandleCommand(wParam);
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
