// The published interface of the camera stream driver "CXM1:": the control
// codes, the 16-byte property record, property ids and format codes. The tool
// and every driver that answers as "CXM1:" build against this one header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform.h"

// The name the camera driver answers CreateFileW on.
constexpr const wchar_t* CAMERA_DEVICE_NAME = L"CXM1:";

constexpr DWORD CAMERA_DEVICE_TYPE = 0xB002;

constexpr DWORD CameraControlCode(DWORD function) {
  return MakeControlCode(CAMERA_DEVICE_TYPE, function, METHOD_BUFFERED, FILE_ANY_ACCESS);
}

constexpr DWORD IOCTL_CAMERA_SET_PROPERTY = CameraControlCode(0x900);
constexpr DWORD IOCTL_CAMERA_APPLY = CameraControlCode(0x801);
constexpr DWORD IOCTL_CAMERA_READ_FRAME = CameraControlCode(0x80B);
static_assert(IOCTL_CAMERA_SET_PROPERTY == 0xB0022400u);
static_assert(IOCTL_CAMERA_APPLY == 0xB0022004u);
static_assert(IOCTL_CAMERA_READ_FRAME == 0xB002202Cu);

constexpr DWORD CAMERA_PROP_RESOLUTION = 1;  // value1 width, value2 height
constexpr DWORD CAMERA_PROP_FORMAT = 4;      // value1 format code, value2 0

constexpr DWORD CAMERA_FORMAT_YUV = 0x422;  // per pixel pair: Y0, U, Y1, V
constexpr DWORD CAMERA_FORMAT_RGB = 0x555;  // one 16-bit 5-5-5 pixel per 2 bytes

// Four little-endian 32-bit words; `size` is always 16.
struct CameraPropertyRequest {
  std::uint32_t size;
  std::uint32_t property;
  std::uint32_t value1;
  std::uint32_t value2;
};
static_assert(sizeof(CameraPropertyRequest) == 16);
static_assert(offsetof(CameraPropertyRequest, size) == 0);
static_assert(offsetof(CameraPropertyRequest, property) == 4);
static_assert(offsetof(CameraPropertyRequest, value1) == 8);
static_assert(offsetof(CameraPropertyRequest, value2) == 12);

// The size a camera delivers when it is opened, before any resolution request.
constexpr std::uint32_t CAMERA_OPEN_WIDTH = 1280;
constexpr std::uint32_t CAMERA_OPEN_HEIGHT = 1024;
// The most a sensor frame may hold: the opening size at 2 bytes a pixel.
constexpr std::uint32_t CAMERA_MAX_FRAME_BYTES = CAMERA_OPEN_WIDTH * CAMERA_OPEN_HEIGHT * 2u;
