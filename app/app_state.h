// The one program state record shared by the UI thread and the capture worker,
// and its return to the start-up values.
#pragma once

#include <atomic>
#include <cstdint>

#include <camera_device.h>
#include <camera_protocol.h>
#include <platform.h>

// Room for the largest frame the camera delivers.
constexpr std::uint32_t FRAME_BUFFER_BYTES = CAMERA_MAX_FRAME_BYTES;
constexpr std::int32_t FILL_STEP = 10;

// Fields that both threads touch are atomic words; the rest are written once by
// start-up before any worker exists (or only by the UI thread).
// The initial values here are the start-up values; ResetAppState returns to them.
struct AppState {
  std::atomic<std::int32_t> width{ResolutionTable[RESOLUTION_STARTUP_INDEX].width};
  std::atomic<std::int32_t> height{ResolutionTable[RESOLUTION_STARTUP_INDEX].height};
  std::uint32_t resolutionIndex = RESOLUTION_STARTUP_INDEX;  // UI thread only
  std::atomic<DWORD> displayFormat{CAMERA_FORMAT_YUV};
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
static_assert(std::atomic<DWORD>::is_always_lock_free);

extern AppState appState;

// Back to the start-up values; for tests that run the tool more than once in
// one process.
void ResetAppState();
