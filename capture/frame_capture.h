// Capture and display: the capture worker, single-frame captures and the
// drawing of a frame into the main window (the YUV conversion it draws
// through is yuv_convert.h's).
#pragma once

#include <cstdint>

#include <platform.h>

constexpr int PICTURE_TOP = 25;  // the picture starts below the control strip

void StartCapture();
DWORD CaptureThread(LPVOID parameter);
// One filled capture at the current size, presented by the current format.
void CaptureAndPresent();
// The frame at source, width x height pixels, presented by format: converted
// for CAMERA_FORMAT_YUV, copied for any other code.
void PresentFrame(const BYTE* source, std::int32_t width, std::int32_t height, DWORD format);
void TakeShot();
// Clears `capturing` and waits until a worker that was started has left its
// loop; every action that touches the frame buffer or the frame size on the
// UI thread goes through here first.
void StopCaptureAndWait();

// Draw the width x height frame at source into the main window. A capture
// reads the frame size once and hands it to every step of its frame.
void PresentYuvFrame(const BYTE* source, std::int32_t width, std::int32_t height);
void PresentRgbFrame(const BYTE* source, std::int32_t width, std::int32_t height);
