// The capture worker's life and the filled and unfilled single-frame captures.
#include "frame_capture.h"

#include <cstring>

#include <app_state.h>
#include <camera_device.h>
#include <camera_protocol.h>

namespace {

// The lowest of the platform's 256 thread priorities: the UI thread and the
// rest of the device always pre-empt the worker.
constexpr int CAPTURE_THREAD_PRIORITY = 255;

DWORD FrameBytes(std::int32_t width, std::int32_t height) {
  return static_cast<DWORD>(width) * static_cast<DWORD>(height) * 2u;
}

// A worker that has been told to stop finishes the frame it is in; this waits
// for it to leave, so that nothing else touches the frame buffer or the frame
// size meanwhile.
void WaitForCaptureThread() {
  if (appState.captureThread == nullptr) {
    return;
  }
  WaitForSingleObject(appState.captureThread, INFINITE);
  CloseHandle(appState.captureThread);
  appState.captureThread = nullptr;
}

}  // namespace

void StartCapture() {
  WaitForCaptureThread();
  // Raised before the worker exists: a second start that comes before the
  // worker's first frame is refused, and a stop that comes before it is not
  // overwritten by the worker.
  appState.capturing.store(1);
  HANDLE worker = CreateThread(nullptr, 0, CaptureThread, nullptr, 0, nullptr);
  if (worker == nullptr) {
    appState.capturing.store(0);
    return;
  }
  appState.captureThread = worker;
}

void StopCaptureAndWait() {
  appState.capturing.store(0);
  WaitForCaptureThread();
}

DWORD CaptureThread(LPVOID) {
  CeSetThreadPriority(GetCurrentThread(), CAPTURE_THREAD_PRIORITY);
  do {
    CaptureAndPresent();
  } while (appState.capturing.load() != 0);
  return 1;
}

void CaptureAndPresent() {
  // The size is read once for the whole frame: fill, read and presentation
  // all use the same one.
  const std::int32_t width = appState.width.load();
  const std::int32_t height = appState.height.load();
  const DWORD frameBytes = FrameBytes(width, height);
  // The fill changes from capture to capture, so a read that delivers nothing
  // shows as a flat field of changing shade; only the counter's low byte is used.
  const std::int32_t fill = appState.fillValue.fetch_add(FILL_STEP) + FILL_STEP;
  std::memset(appState.frameBuffer, fill & 0xFF, frameBytes);
  ReadCameraFrame(appState.frameBuffer, frameBytes);
  // The format is read once too, when the frame is dispatched: a switch made
  // while the frame was being read applies to this frame.
  PresentFrame(appState.frameBuffer, width, height, appState.displayFormat.load());
}

void PresentFrame(const BYTE* source, std::int32_t width, std::int32_t height, DWORD format) {
  if (format == CAMERA_FORMAT_YUV) {
    PresentYuvFrame(source, width, height);
  } else {
    PresentRgbFrame(source, width, height);
  }
}

void TakeShot() {
  StopCaptureAndWait();
  const std::int32_t width = appState.width.load();
  const std::int32_t height = appState.height.load();
  ReadCameraFrame(appState.frameBuffer, FrameBytes(width, height));
  appState.displayFormat.store(CAMERA_FORMAT_YUV);
  PresentYuvFrame(appState.frameBuffer, width, height);
}
