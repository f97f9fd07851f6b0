// The application shell's own interface: WinMain's exit codes, the command
// identifiers of the control strip, and the main window's procedure and the
// handlers behind it. Only app/ (and the tests that drive it) include this;
// camera/ and capture/ see the program state through app_state.h alone.
#pragma once

#include <platform.h>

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
