// The one program state record shared by the UI thread and the capture worker,
// and the entry points of the application shell that sit on it.
#pragma once

#include <atomic>
#include <cstdint>

#include <camera_protocol.h>
#include <platform.h>

constexpr std::uint32_t FRAME_BUFFER_BYTES = 0x280000;  // 1280 x 1024 pixels at 2 bytes
constexpr std::int32_t FILL_STEP = 10;

// Fields that both threads touch are atomic words; the rest are written once by
// start-up before any worker exists (or only by the UI thread).
struct AppState {
  std::atomic<std::int32_t> width{1280};
  std::atomic<std::int32_t> height{1024};
  std::uint32_t resolutionIndex = 6;  // UI thread only
  std::atomic<std::int32_t> displayFormat{static_cast<std::int32_t>(CAMERA_FORMAT_YUV)};
  HWND mainWindow = nullptr;
  BYTE* frameBuffer = nullptr;
  HANDLE cameraDevice = nullptr;
  std::atomic<std::int32_t> fillValue{0};
  std::atomic<std::int32_t> capturing{0};
  // The running or stopping capture worker, so that a new start, a capture on
  // the UI thread, a size change and shutdown can wait for it to leave.
  HANDLE captureThread = nullptr;  // UI thread only
};

static_assert(std::atomic<std::int32_t>::is_always_lock_free);

extern AppState appState;

// Back to the start-up values; for tests that run the tool more than once in
// one process.
void ResetAppState();

// Exit codes of WinMain besides 0, the quit message's wParam.
constexpr int APP_EXIT_NO_WINDOW_CLASS = -1;
constexpr int APP_EXIT_NO_WINDOW = -2;
constexpr int APP_EXIT_NO_FRAME_BUFFER = -3;
constexpr int APP_EXIT_NO_CAMERA = -4;

// Command identifiers: the control identifiers of the eight buttons.
constexpr int IDC_CAPTURE = 1;
constexpr int IDC_STOP = 2;
constexpr int IDC_SHOT = 3;
constexpr int IDC_QUIT = 4;
constexpr int IDC_PLUS = 5;
constexpr int IDC_MINUS = 6;
constexpr int IDC_RGB = 7;
constexpr int IDC_YUV = 8;

// The window procedure of "CSICLASS" and the control strip's handlers behind it.
LRESULT MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void CreateControlStrip(HWND window);
void HandleCommand(WPARAM wParam);
void HandleKeyDown(WPARAM wParam);
