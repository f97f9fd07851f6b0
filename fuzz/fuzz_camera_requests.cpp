// Fuzzes one camera driver's request handling through DeviceIoControl on
// "CXM1:": random codes, sizes and contents, checked against a model of the
// request protocol. Built once per driver; FUZZ_CAMERA_KIND names it.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <camera_core/camera_drivers.h>
#include <camera_protocol.h>
#include <platform.h>
#include <platform_seams.h>

#include "fuzz_input.h"
#include "guarded_buffer.h"

#ifndef FUZZ_CAMERA_KIND
#error "FUZZ_CAMERA_KIND must name the camera: sim, null or raw"
#endif

namespace {

constexpr std::string_view FUZZ_CAMERA = FUZZ_CAMERA_KIND;
// The sim drops every third read, so dropped and delivered reads both occur.
constexpr int FUZZ_SIM_DROP_EVERY = 3;
// An odd length, so frames start at every offset of the replayed file.
constexpr std::size_t FUZZ_RAW_FILE_BYTES = 4099;
constexpr int FUZZ_MOST_REQUESTS = 24;
constexpr std::uint32_t FUZZ_MOST_INPUT = 40;
constexpr std::uint32_t FUZZ_SMALL_OUTPUT = 64;
constexpr std::uint32_t FUZZ_SMALL_SIDE = 64;
constexpr std::uint8_t FUZZ_OUTPUT_FILL = 0x5A;
constexpr DWORD FUZZ_NO_COUNT = 0xFFFFFFFFu;

struct FrameSize {
  std::uint32_t width;
  std::uint32_t height;
  std::uint64_t Bytes() const { return std::uint64_t{width} * height * 2; }
};

// What the camera's state must be after the requests that succeeded so far.
struct CameraModel {
  FrameSize current{CAMERA_OPEN_WIDTH, CAMERA_OPEN_HEIGHT};  // what a camera delivers when opened
  std::optional<FrameSize> pending;
};

// The frame sizes the tool asks for: every driver must take them.
constexpr FrameSize TOOL_SIZES[] = {
    {88, 72}, {160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}, {1280, 1024},
};

struct Request {
  DWORD code = 0;
  std::vector<BYTE> input;
  bool nullInput = false;
  DWORD outSize = 0;
  bool nullOutput = false;
};

CameraPropertyRequest RecordOf(const Request& request) {
  CameraPropertyRequest record{};
  std::memcpy(&record, request.input.data(), sizeof record);
  return record;
}

bool IsWholeRecord(const Request& request) {
  return !request.nullInput && request.input.size() == sizeof(CameraPropertyRequest);
}

bool IsToolSize(const FrameSize& size) {
  for (const FrameSize& tool : TOOL_SIZES) {
    if (tool.width == size.width && tool.height == size.height) {
      return true;
    }
  }
  return false;
}

// What the protocol requires of the answer, and the model after it.
void CheckAndFollow(const Request& request, BOOL ok, DWORD returned, CameraModel& model) {
  const bool platformRefuses =
      (request.nullInput && !request.input.empty()) || (request.nullOutput && request.outSize != 0);
  if (platformRefuses) {
    FUZZ_CHECK(!ok);
    return;
  }
  if (request.code == IOCTL_CAMERA_SET_PROPERTY) {
    if (!IsWholeRecord(request)) {
      return;
    }
    const CameraPropertyRequest record = RecordOf(request);
    const FrameSize size{record.value1, record.value2};
    if (record.size != sizeof(CameraPropertyRequest)) {
      FUZZ_CHECK(!ok);
    }
    if (record.property != CAMERA_PROP_RESOLUTION && record.property != CAMERA_PROP_FORMAT) {
      FUZZ_CHECK(!ok);
    }
    if (record.property == CAMERA_PROP_RESOLUTION && record.size == sizeof(CameraPropertyRequest)) {
      if (size.width == 0 || size.height == 0 || size.Bytes() > CAMERA_MAX_FRAME_BYTES) {
        FUZZ_CHECK(!ok);
      }
      if (IsToolSize(size)) {
        FUZZ_CHECK(ok);
      }
      if (ok) {
        model.pending = size;
      }
    }
    return;
  }
  if (request.code == IOCTL_CAMERA_APPLY) {
    FUZZ_CHECK(ok);
    if (model.pending) {
      model.current = *model.pending;
    }
    model.pending.reset();
    return;
  }
  if (request.code == IOCTL_CAMERA_READ_FRAME) {
    const std::uint64_t frameBytes = model.current.Bytes();
    const bool fits = !request.nullOutput && request.outSize >= frameBytes;
    if (!fits) {
      FUZZ_CHECK(!ok);
    }
    if (fits) {
      FUZZ_CHECK(ok);
    }
    if (!ok) {
      return;
    }
    if (FUZZ_CAMERA == "null") {
      FUZZ_CHECK(returned == 0);
    }
    if (FUZZ_CAMERA == "raw") {
      FUZZ_CHECK(returned == frameBytes);
    }
    if (FUZZ_CAMERA == "sim") {
      FUZZ_CHECK(returned == 0 || returned == frameBytes);
    }
    return;
  }
  // No other code means anything to a camera.
  FUZZ_CHECK(!ok);
}

std::uint32_t PickCode(fuzz::FuzzInput& input) {
  constexpr DWORD KNOWN[] = {IOCTL_CAMERA_SET_PROPERTY, IOCTL_CAMERA_APPLY,
                             IOCTL_CAMERA_READ_FRAME};
  switch (input.Byte() % 6) {
    case 0:
    case 1:
    case 2:
      return KNOWN[input.Byte() % 3];
    case 3:  // one bit away from a request the camera knows
      return KNOWN[input.Byte() % 3] ^ (1u << (input.Byte() % 32));
    case 4:  // another function of the camera's device type
      return CameraControlCode(input.Between(0, 0xFFF));
    default:
      return input.Word32();
  }
}

std::vector<BYTE> Record(std::uint32_t size, std::uint32_t property, std::uint32_t value1,
                         std::uint32_t value2) {
  const CameraPropertyRequest record{size, property, value1, value2};
  std::vector<BYTE> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

// Mostly the requests the tool sends, with values a fuzzer would not find
// quickly; the rest anything at all.
Request NextRequest(fuzz::FuzzInput& input, const CameraModel& model) {
  Request request;
  switch (input.Byte() % 6) {
    case 0: {  // a frame size: one the tool uses, or any
      request.code = IOCTL_CAMERA_SET_PROPERTY;
      const std::uint8_t pick = input.Byte();
      if (pick % 2 == 0) {
        const FrameSize size = TOOL_SIZES[(pick / 2) % std::size(TOOL_SIZES)];
        request.input =
            Record(sizeof(CameraPropertyRequest), CAMERA_PROP_RESOLUTION, size.width, size.height);
      } else if (pick % 4 == 1) {  // small, so that reads at it are quick
        const std::uint32_t width = input.Between(0, FUZZ_SMALL_SIDE);
        request.input = Record(sizeof(CameraPropertyRequest), CAMERA_PROP_RESOLUTION, width,
                               input.Between(0, FUZZ_SMALL_SIDE));
      } else {
        const std::uint32_t width = input.Word16();
        request.input =
            Record(sizeof(CameraPropertyRequest), CAMERA_PROP_RESOLUTION, width, input.Word16());
      }
      return request;
    }
    case 1: {  // a format: one of the two, or any value
      request.code = IOCTL_CAMERA_SET_PROPERTY;
      const std::uint8_t pick = input.Byte() % 3;
      const std::uint32_t format = pick == 0   ? CAMERA_FORMAT_YUV
                                   : pick == 1 ? CAMERA_FORMAT_RGB
                                               : input.Word32();
      request.input = Record(sizeof(CameraPropertyRequest), CAMERA_PROP_FORMAT, format, 0);
      return request;
    }
    case 2:
      request.code = IOCTL_CAMERA_APPLY;
      return request;
    case 3: {  // a read into a buffer about the size of the current frame
      request.code = IOCTL_CAMERA_READ_FRAME;
      const std::uint32_t frameBytes = static_cast<std::uint32_t>(model.current.Bytes());
      switch (input.Byte() % 4) {
        case 0:
          request.outSize = frameBytes;
          break;
        case 1:
          request.outSize = frameBytes - 1;
          break;
        case 2:
          request.outSize = frameBytes + input.Byte();
          break;
        default:
          request.outSize = input.Between(0, CAMERA_MAX_FRAME_BYTES + 4096);
          break;
      }
      return request;
    }
    default: {  // anything: code, input and output
      request.code = PickCode(input);
      const std::string bytes = input.Bytes(input.Between(0, FUZZ_MOST_INPUT));
      request.input.assign(bytes.begin(), bytes.end());
      request.nullInput = (input.Byte() % 8) == 0;
      request.outSize = input.Between(0, FUZZ_SMALL_OUTPUT);
      request.nullOutput = (input.Byte() % 8) == 0;
      return request;
    }
  }
}

constexpr std::size_t NOTHING_CHANGED = static_cast<std::size_t>(-1);

// The first byte that is no longer the output fill, compared a block at a
// time: frames run to megabytes.
std::size_t FirstChanged(const BYTE* bytes, std::size_t size) {
  static const std::vector<BYTE> fill(64 * 1024, FUZZ_OUTPUT_FILL);
  for (std::size_t start = 0; start < size; start += fill.size()) {
    const std::size_t run = std::min(fill.size(), size - start);
    if (std::memcmp(bytes + start, fill.data(), run) == 0) {
      continue;
    }
    for (std::size_t at = start;; ++at) {
      if (bytes[at] != FUZZ_OUTPUT_FILL) {
        return at;
      }
    }
  }
  return NOTHING_CHANGED;
}

void Send(HANDLE device, const Request& request, CameraModel& model) {
  fuzz::GuardedBuffer out(request.outSize, FUZZ_OUTPUT_FILL);
  std::vector<BYTE> input = request.input;  // the driver must not need more than it was given
  DWORD returned = FUZZ_NO_COUNT;
  SetLastError(ERROR_SUCCESS);
  const BOOL ok = DeviceIoControl(
      device, request.code, request.nullInput || input.empty() ? nullptr : input.data(),
      static_cast<DWORD>(request.input.size()), request.nullOutput ? nullptr : out.Data(),
      request.outSize, &returned, nullptr);
  const DWORD error = GetLastError();

  out.CheckGuards("the camera's request");
  if (!ok) {
    FUZZ_CHECK(error != ERROR_SUCCESS);
    // A refused request writes nothing.
    returned = 0;
  }
  FUZZ_CHECK(returned <= request.outSize);
  const std::size_t changed = FirstChanged(out.Data() + returned, request.outSize - returned);
  if (changed != NOTHING_CHANGED) {
    fuzz::Fail("request 0x%08x (%s) wrote byte %zu of %u, beyond the %u bytes it returned",
               request.code, ok ? "accepted" : "refused", returned + changed, request.outSize,
               returned);
  }
  CheckAndFollow(request, ok, returned, model);
}

bool ActivateFuzzCamera() {
  std::string error;
  bool activated = false;
  if (FUZZ_CAMERA == "sim") {
    activated = ActivateSimCamera(SimCameraOptions{0, FUZZ_SIM_DROP_EVERY}, &error);
  } else if (FUZZ_CAMERA == "null") {
    activated = ActivateNullCamera(&error);
  } else if (FUZZ_CAMERA == "raw") {
    // The raw camera maps its file when activated, and the mapping keeps
    // the bytes, so the file can go right after.
    char path[] = "/tmp/csi_fuzz_raw_XXXXXX";
    const int file = mkstemp(path);
    if (file < 0) {
      std::perror("fuzz: cannot create the raw camera's file");
      return false;
    }
    std::vector<BYTE> bytes(FUZZ_RAW_FILE_BYTES);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      bytes[at] = static_cast<BYTE>(at * 7 + 3);
    }
    const bool written =
        write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(file);
    activated = written && ActivateRawCamera(path, &error);
    unlink(path);
  }
  if (!activated) {
    std::fprintf(stderr, "fuzz: cannot activate the %s camera: %s\n", FUZZ_CAMERA_KIND,
                 error.c_str());
  }
  return activated;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!ActivateFuzzCamera()) {
    std::exit(1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  // A fresh instance for every input: it starts in the state a camera opens in.
  HANDLE device = CreateFileW(CAMERA_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  FUZZ_CHECK(device != INVALID_HANDLE_VALUE);
  CameraModel model;
  for (int count = 0; count < FUZZ_MOST_REQUESTS && !input.Empty(); ++count) {
    Send(device, NextRequest(input, model), model);
  }
  FUZZ_CHECK(CloseHandle(device));
  FUZZ_CHECK(platform::GetLiveObjectCounts().files == 0);
  return 0;
}
