// Capture and display: the capture worker, single-frame captures, the YUV
// conversion and the drawing of a frame into the main window.
#pragma once

#include <cstdint>

#include <platform.h>

constexpr int PICTURE_TOP = 25;  // the picture starts below the control strip

void StartCapture();
DWORD CaptureThread(LPVOID parameter);
void CaptureAndPresent();
void PresentFrame();
void TakeShot();
// Clears `capturing` and waits until a worker that was started has left its
// loop; every action that touches the frame buffer or the frame size on the
// UI thread goes through here first.
void StopCaptureAndWait();

void PresentYuvFrame(const BYTE* source);
void PresentRgbFrame(const BYTE* source);

// Converts the YUV 4:2:2 frame of appState.width x appState.height at source
// into top-down 5-5-5 rows, each padded to 4 bytes, at destination.
void ConvertYuvFrame(const BYTE* source, BYTE* destination);
