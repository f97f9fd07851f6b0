// One open camera instance: validates each request, keeps the current and
// pending settings, paces reads and hands the frame bytes to its source.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include <monotonic_clock.h>

#include <atomic>

#include "camera_core.h"
#include "camera_drivers.h"
#include "camera_instance.h"
#include "frame_accounting.h"
#include "frame_checks.h"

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

// A number for the calling thread that no other thread of the process ever
// has, not even after it ended (thread ids are reused): the tool's each
// start of capture is a new worker thread.
std::uint64_t ReaderNumber() {
  static std::atomic<std::uint64_t> nextReader{1};
  thread_local const std::uint64_t number = nextReader.fetch_add(1, std::memory_order_relaxed);
  return number;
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
      if (settings_.format != request.value1) {
        NoteModeApplied(settings_.width, settings_.height, request.value1);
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
    if (pendingSize_->width != settings_.width || pendingSize_->height != settings_.height) {
      NoteModeApplied(pendingSize_->width, pendingSize_->height, settings_.format);
    }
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
  // A read cut short is no read of the camera's: it is counted nowhere, and
  // its failure is the caller's to see.
  if (cutShort_.load()) {
    return Refuse(ERROR_OPERATION_ABORTED);
  }

  NoteReadBegins();
  FrameRequest request{settings.width, settings.height, settings.format, 0, 0, FRAME_TIME_UNKNOWN};
  request.cutShort = &cutShort_;
  SensorSlot slot;
  bool dropped;
  {
    std::lock_guard lock(timingMutex_);
    slot = NextSensorSlot();
    request.sequence = slot.number;
    const std::uint64_t reader = ReaderNumber();
    request.captureStart = reader != lastReader_;
    lastReader_ = reader;
    request.streamOffset = streamOffset_;
    // Frames passed over took their place in the stream as well.
    streamOffset_ += frameBytes * (1 + slot.skipped);
    dropped = pacing_.dropEvery > 0 && (reads_ + 1) % pacing_.dropEvery == 0;
    ++reads_;
    // A dropped read hands nothing over, so the frames it passed over are
    // told with the next frame that is.
    slot.skipped += std::exchange(skippedUntold_, 0);
    if (dropped) {
      skippedUntold_ = slot.skipped;
    }
  }
  if (request.captureStart) {
    NoteCaptureStart(platform::MonotonicNowNs());
  }
  if (slot.due) {
    // The frame was not made yet: cut short, the sensor's slot is given up
    // with the instance, whose reads all end now.
    if (!WaitUntilDue(*slot.due)) {
      return Refuse(ERROR_OPERATION_ABORTED);
    }
    // steady_clock is CLOCK_MONOTONIC, the clock of every frame time.
    request.dueNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(slot.due->time_since_epoch()).count();
  }
  // A dropped frame still takes its frame time and its place in the stream,
  // as a sensor frame lost on the way does; the read then reports success
  // with nothing written.
  FrameStamp stamp;
  const std::size_t written = dropped ? 0 : source_->Fill(request, out, &stamp);
  if (written == 0 && cutShort_.load()) {
    return Refuse(ERROR_OPERATION_ABORTED);
  }
  stamp.skipped += static_cast<std::uint32_t>(slot.skipped);
  NoteFrameRead(settings.width, settings.height, settings.format, out, written, stamp);
  if (bytesReturned) {
    *bytesReturned = static_cast<DWORD>(written);
  }
  return TRUE;
}

bool CameraInstance::WaitUntilDue(Clock::time_point due) {
  std::unique_lock lock(pacingMutex_);
  return !pacingWake_.wait_until(lock, due, [&] { return cutShort_.load(); });
}

void CameraInstance::CutShortReads() {
  {
    // Under the lock, so that a pacing wait never misses the wake between
    // its look at the flag and its sleep.
    std::lock_guard lock(pacingMutex_);
    cutShort_.store(true);
  }
  pacingWake_.notify_all();
  source_->WakeReads();
}

bool CameraInstance::SlotKept(std::uint64_t slot) const {
  return source_->LostBefore(slot + 1) == source_->LostBefore(slot);
}

// A paced sensor makes a frame every period from the instance's first read
// on, whether or not anyone reads: a read takes the next frame when it is
// not due yet, and otherwise the newest one made, the frames in between
// replaced before a read took them (skipped). Slots the sensor loses keep
// their time, so the frame after a lost one comes two periods after the one
// before it. An unpaced sensor makes a frame when asked.
CameraInstance::SensorSlot CameraInstance::NextSensorSlot() {
  SensorSlot slot;
  slot.number = nextSlot_;
  while (!SlotKept(slot.number)) {
    ++slot.number;
  }
  if (pacing_.framesPerSecond > 0) {
    const Clock::time_point now = Clock::now();
    if (!sensorStart_) {
      sensorStart_ = now;
    }
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / pacing_.framesPerSecond));
    auto newest = static_cast<std::uint64_t>((now - *sensorStart_) / period);
    while (newest > slot.number && !SlotKept(newest)) {
      --newest;
    }
    slot.number = std::max(slot.number, newest);
    slot.due = *sensorStart_ + period * static_cast<Clock::rep>(slot.number);
  }
  const std::uint64_t lostBetween =
      source_->LostBefore(slot.number) - source_->LostBefore(nextSlot_);
  slot.skipped = slot.number - nextSlot_ - lostBetween;
  nextSlot_ = slot.number + 1;
  return slot;
}

}  // namespace camera_core

void SetCameraRequestFault(std::function<bool(DWORD code)> shouldFail, DWORD lastError) {
  std::lock_guard lock(camera_core::requestFaultMutex);
  camera_core::requestFault = std::move(shouldFail);
  camera_core::requestFaultError = lastError;
}
