// One open camera instance: validates each request, keeps the current and
// pending settings, paces reads and hands the frame bytes to its source.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "camera_core.h"
#include "camera_drivers.h"
#include "camera_instance.h"

namespace camera_core {
namespace {

constexpr std::uint32_t CAMERA_BYTES_PER_PIXEL = 2;

std::mutex requestFaultMutex;
std::function<bool(DWORD)> requestFault;
DWORD requestFaultError = ERROR_GEN_FAILURE;

// True (with the last error set) when a test asked this request to fail.
bool RequestFaultFires(DWORD code) {
  std::lock_guard lock(requestFaultMutex);
  if (!requestFault || !requestFault(code)) {
    return false;
  }
  SetLastError(requestFaultError);
  return true;
}

BOOL Refuse(DWORD error) {
  SetLastError(error);
  return FALSE;
}

bool IsKnownFormat(std::uint32_t format) {
  return format == CAMERA_FORMAT_YUV || format == CAMERA_FORMAT_RGB;
}

bool IsAcceptedSize(std::uint32_t width, std::uint32_t height) {
  // Pixel pairs share their chroma, so a row holds whole pairs.
  const std::uint64_t bytes = std::uint64_t{width} * height * CAMERA_BYTES_PER_PIXEL;
  return width > 0 && width % 2 == 0 && height > 0 && bytes <= CAMERA_MAX_FRAME_BYTES;
}

}  // namespace

CameraInstance::CameraInstance(std::shared_ptr<const FrameSource> source, const FramePacing& pacing)
    : source_(std::move(source)),
      pacing_(pacing),
      settings_{CAMERA_OPEN_WIDTH, CAMERA_OPEN_HEIGHT, CAMERA_FORMAT_YUV} {
  NoteCameraSettings(settings_.width, settings_.height, settings_.format);
}

BOOL CameraInstance::Request(DWORD code, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
                             DWORD* bytesReturned) {
  if (bytesReturned) {
    *bytesReturned = 0;
  }
  if (RequestFaultFires(code)) {
    return FALSE;
  }
  try {
    switch (code) {
      case IOCTL_CAMERA_SET_PROPERTY:
        return SetProperty(in, inSize);
      case IOCTL_CAMERA_APPLY:
        return Apply();
      case IOCTL_CAMERA_READ_FRAME:
        return ReadFrame(out, outSize, bytesReturned);
      default:
        return Refuse(ERROR_NOT_SUPPORTED);
    }
  } catch (const std::bad_alloc&) {
    return Refuse(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL CameraInstance::SetProperty(const BYTE* in, DWORD inSize) {
  if (!in || inSize != sizeof(CameraPropertyRequest)) {
    return Refuse(ERROR_INVALID_PARAMETER);
  }
  // The caller's buffer need not be aligned for the record.
  CameraPropertyRequest request;
  std::memcpy(&request, in, sizeof request);
  if (request.size != sizeof(CameraPropertyRequest)) {
    return Refuse(ERROR_INVALID_PARAMETER);
  }
  std::lock_guard lock(settingsMutex_);
  switch (request.property) {
    case CAMERA_PROP_RESOLUTION:
      if (!IsAcceptedSize(request.value1, request.value2)) {
        return Refuse(ERROR_INVALID_PARAMETER);
      }
      pendingSize_ = Size{request.value1, request.value2};
      return TRUE;
    case CAMERA_PROP_FORMAT:
      if (!IsKnownFormat(request.value1)) {
        return Refuse(ERROR_INVALID_PARAMETER);
      }
      settings_.format = request.value1;
      NoteCameraSettings(settings_.width, settings_.height, settings_.format);
      return TRUE;
    default:
      return Refuse(ERROR_INVALID_PARAMETER);
  }
}

BOOL CameraInstance::Apply() {
  std::lock_guard lock(settingsMutex_);
  if (pendingSize_) {
    settings_.width = pendingSize_->width;
    settings_.height = pendingSize_->height;
    pendingSize_.reset();
    NoteCameraSettings(settings_.width, settings_.height, settings_.format);
  }
  return TRUE;
}

CameraInstance::Settings CameraInstance::CurrentSettings() const {
  std::lock_guard lock(settingsMutex_);
  return settings_;
}

BOOL CameraInstance::ReadFrame(BYTE* out, DWORD outSize, DWORD* bytesReturned) {
  // The settings lock is held only for this copy, never across the pacing
  // wait, so a format change from another thread is not held up by a read.
  const Settings settings = CurrentSettings();
  const std::size_t frameBytes =
      std::size_t{settings.width} * settings.height * CAMERA_BYTES_PER_PIXEL;
  if (!out || outSize < frameBytes) {
    return Refuse(ERROR_INSUFFICIENT_BUFFER);
  }

  FrameRequest request{settings.width, settings.height, settings.format, 0, 0, FRAME_TIME_UNKNOWN};
  // An unpaced camera reads no clock at all: a read is then only its copy.
  std::optional<Clock::time_point> due;
  bool dropped;
  {
    std::lock_guard lock(timingMutex_);
    if (pacing_.framesPerSecond > 0) {
      due = NextFrameTime();
    }
    request.sequence = sequence_++;
    request.streamOffset = streamOffset_;
    streamOffset_ += frameBytes;
    dropped = pacing_.dropEvery > 0 && (request.sequence + 1) % pacing_.dropEvery == 0;
  }
  if (due) {
    std::this_thread::sleep_until(*due);
    // steady_clock is CLOCK_MONOTONIC, the clock of every frame time.
    request.dueNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(due->time_since_epoch()).count();
  }
  // A dropped frame still takes its frame time and its place in the stream,
  // as a sensor frame lost on the way does; the read then reports success
  // with nothing written.
  FrameStamp stamp;
  const std::size_t written = dropped ? 0 : source_->Fill(request, out, &stamp);
  NoteFrameRead(settings.width, settings.height, settings.format, out, written, stamp);
  if (bytesReturned) {
    *bytesReturned = static_cast<DWORD>(written);
  }
  return TRUE;
}

// Each frame is due one frame time after the one before it, or now when the
// reader is late; a slow reader therefore never gets a burst of frames.
CameraInstance::Clock::time_point CameraInstance::NextFrameTime() {
  const Clock::time_point now = Clock::now();
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(1.0 / pacing_.framesPerSecond));
  const Clock::time_point due = lastFrameTime_ ? std::max(now, *lastFrameTime_ + period) : now;
  lastFrameTime_ = due;
  return due;
}

}  // namespace camera_core

void SetCameraRequestFault(std::function<bool(DWORD code)> shouldFail, DWORD lastError) {
  std::lock_guard lock(camera_core::requestFaultMutex);
  camera_core::requestFault = std::move(shouldFail);
  camera_core::requestFaultError = lastError;
}
