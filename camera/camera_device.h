// The camera driver requests: opening "CXM1:", the property request, the
// frame read, and the frame-size and format settings built on them. Every
// request the tool sends to the camera goes out from here.
#pragma once

#include <cstdint>

#include <camera_protocol.h>
#include <platform.h>

struct Resolution {
  std::int32_t width;
  std::int32_t height;
};

constexpr Resolution ResolutionTable[] = {
    {88, 72}, {160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}, {1280, 1024},
};
constexpr std::uint32_t RESOLUTION_COUNT = sizeof(ResolutionTable) / sizeof(ResolutionTable[0]);
// The driver opens at the largest size, so the tool starts there and sends
// nothing at start-up; that frame fills the frame buffer exactly.
constexpr std::uint32_t RESOLUTION_STARTUP_INDEX = RESOLUTION_COUNT - 1;
// "+" climbs back to the largest size; the up key stops one row below it.
constexpr std::uint32_t RESOLUTION_CEILING_BUTTON = RESOLUTION_COUNT - 1;
constexpr std::uint32_t RESOLUTION_CEILING_KEY = 5;

constexpr std::uint32_t ResolutionFrameBytes(const Resolution& resolution) {
  return static_cast<std::uint32_t>(resolution.width) *
         static_cast<std::uint32_t>(resolution.height) * 2u;
}
constexpr bool EveryResolutionFits() {
  for (const Resolution& resolution : ResolutionTable) {
    if (ResolutionFrameBytes(resolution) > CAMERA_MAX_FRAME_BYTES) {
      return false;
    }
  }
  return true;
}
static_assert(EveryResolutionFits());
static_assert(ResolutionFrameBytes(ResolutionTable[RESOLUTION_STARTUP_INDEX]) ==
              CAMERA_MAX_FRAME_BYTES);
static_assert(static_cast<std::uint32_t>(ResolutionTable[RESOLUTION_STARTUP_INDEX].width) ==
                  CAMERA_OPEN_WIDTH &&
              static_cast<std::uint32_t>(ResolutionTable[RESOLUTION_STARTUP_INDEX].height) ==
                  CAMERA_OPEN_HEIGHT);

// CreateFileW on "CXM1:"; INVALID_HANDLE_VALUE when it cannot be opened.
HANDLE OpenCameraDevice();
// The frame size is locked while a capture worker is meant to run: every size
// change is refused then, so a running worker never sees the size change.
bool IsFrameSizeLocked();
BOOL SetCameraProperty(DWORD property, DWORD value1, DWORD value2);
// One whole frame of frameBytes into frame, from its first byte.
BOOL ReadCameraFrame(BYTE* frame, DWORD frameBytes);
void SelectResolution(std::uint32_t index);
void StepResolutionDown();
void StepResolutionUp(std::uint32_t ceiling);
void SelectFormat(DWORD code);
