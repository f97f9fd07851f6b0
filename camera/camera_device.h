// The camera driver requests: opening "CXM1:", the property request, the
// frame read, and the frame-size and format settings built on them. Every
// request the tool sends to the camera goes out from here.
#pragma once

#include <cstdint>

#include <camera_protocol.h>
#include <platform.h>

constexpr const wchar_t* CAMERA_DEVICE_NAME = L"CXM1:";

struct Resolution {
  std::int32_t width;
  std::int32_t height;
};

constexpr Resolution ResolutionTable[] = {
    {88, 72}, {160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}, {1280, 1024},
};
constexpr std::uint32_t RESOLUTION_COUNT = sizeof(ResolutionTable) / sizeof(ResolutionTable[0]);
constexpr std::uint32_t RESOLUTION_CEILING_BUTTON = 6;
constexpr std::uint32_t RESOLUTION_CEILING_KEY = 5;

// CreateFileW on "CXM1:"; INVALID_HANDLE_VALUE when it cannot be opened.
HANDLE OpenCameraDevice();
BOOL SetCameraProperty(DWORD property, DWORD value1, DWORD value2);
// One whole frame of frameBytes into frame, from its first byte.
BOOL ReadCameraFrame(BYTE* frame, DWORD frameBytes);
void SelectResolution(std::uint32_t index);
void StepResolutionDown();
void StepResolutionUp(std::uint32_t ceiling);
void SelectFormat(DWORD code);
