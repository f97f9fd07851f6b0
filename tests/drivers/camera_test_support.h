// What the camera driver tests share: opening "CXM1:", sending the three
// requests, and output buffers with guard bytes behind them.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include <camera_protocol.h>
#include <platform.h>
#include <platform_seams.h>

#include "camera_core/camera_drivers.h"

namespace cameratest {

constexpr BYTE GUARD_BYTE = 0xCD;
constexpr std::size_t GUARD_BYTES = 64;

struct Size {
  std::uint32_t width;
  std::uint32_t height;
  constexpr std::size_t FrameBytes() const { return std::size_t{width} * height * 2; }
  bool operator==(const Size&) const = default;
};

inline constexpr Size OPEN_SIZE{1280, 1024};

// Resident memory of this process in bytes.
inline std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

inline HANDLE OpenCamera() {
  return CreateFileW(L"CXM1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

inline BOOL SetProperty(HANDLE camera, DWORD property, DWORD value1, DWORD value2) {
  CameraPropertyRequest request{sizeof(CameraPropertyRequest), property, value1, value2};
  return DeviceIoControl(camera, IOCTL_CAMERA_SET_PROPERTY, &request, sizeof request, nullptr, 0,
                         nullptr, nullptr);
}

inline BOOL Apply(HANDLE camera) {
  return DeviceIoControl(camera, IOCTL_CAMERA_APPLY, nullptr, 0, nullptr, 0, nullptr, nullptr);
}

// Size and format in the order the tool sends them.
inline void Configure(HANDLE camera, Size size, DWORD format) {
  ASSERT_TRUE(SetProperty(camera, CAMERA_PROP_RESOLUTION, size.width, size.height));
  ASSERT_TRUE(Apply(camera));
  ASSERT_TRUE(SetProperty(camera, CAMERA_PROP_FORMAT, format, 0));
}

// An output buffer of `size` bytes followed by guard bytes, all pre-filled.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(std::size_t size) : size_(size), bytes_(size + GUARD_BYTES, GUARD_BYTE) {}
  BYTE* Data() { return size_ ? bytes_.data() : nullptr; }
  const BYTE* Data() const { return bytes_.data(); }
  DWORD Size() const { return static_cast<DWORD>(size_); }
  bool GuardIntact() const { return UntouchedFrom(size_); }
  // No byte at or after `offset` was written.
  bool UntouchedFrom(std::size_t offset) const {
    // Compared a block at a time so the sanitizer builds stay quick.
    static const std::vector<BYTE> untouched(1 << 16, GUARD_BYTE);
    for (std::size_t at = offset; at < bytes_.size(); at += untouched.size()) {
      const std::size_t count = std::min(untouched.size(), bytes_.size() - at);
      if (std::memcmp(bytes_.data() + at, untouched.data(), count) != 0) {
        return false;
      }
    }
    return true;
  }
  std::vector<BYTE> Contents(std::size_t count) const {
    return std::vector<BYTE>(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count));
  }

 private:
  std::size_t size_;
  std::vector<BYTE> bytes_;
};

struct ReadResult {
  BOOL ok;
  DWORD error;
  DWORD bytesReturned;
};

inline ReadResult ReadFrame(HANDLE camera, GuardedBuffer& buffer) {
  DWORD returned = 0xFFFFFFFFu;
  SetLastError(ERROR_SUCCESS);
  const BOOL ok = DeviceIoControl(camera, IOCTL_CAMERA_READ_FRAME, nullptr, 0, buffer.Data(),
                                  buffer.Size(), &returned, nullptr);
  return {ok, GetLastError(), returned};
}

// The frame size the camera delivers now: a read into exactly that many
// bytes is taken, one byte fewer is refused.
inline bool DeliversSize(HANDLE camera, Size size) {
  GuardedBuffer exact(size.FrameBytes());
  GuardedBuffer short_(size.FrameBytes() - 1);
  const ReadResult taken = ReadFrame(camera, exact);
  const ReadResult refused = ReadFrame(camera, short_);
  return taken.ok && exact.GuardIntact() && !refused.ok &&
         refused.error == ERROR_INSUFFICIENT_BUFFER && short_.UntouchedFrom(0);
}

}  // namespace cameratest
