// The one program state record shared by the UI thread and the capture worker,
// and its return to the start-up values.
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
