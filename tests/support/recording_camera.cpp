// The recording test camera: request log, chosen frames, read gate.
#include "recording_camera.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include <platform_seams.h>
#include <stream_driver.h>

namespace tooltest {

namespace {

// Plays a camera driver for the tests and keeps a numbered log of what reached it. The static
// callbacks turn the context or instance value back into the object, and requests then go through
// Handle: observer, log entry, gate for reads, answer, exit number. One mutex guards the log,
// counters, gate flags, frame pointer and observer pointer, and one condition variable wakes both
// held reads and tests waiting for arrivals. Activate resets this state before it registers the
// driver; Deactivate lets held reads go before it takes the driver away.
std::atomic<std::uint64_t> eventSequence{0};
std::atomic<std::uint64_t> threadSerials{0};

// The number is drawn on a thread's first call and kept in thread-local storage. The first thread
// gets 1, so the default 0 in a request never names a thread.
std::uint64_t ThreadSerial() {
  thread_local const std::uint64_t serial = threadSerials.fetch_add(1) + 1;
  return serial;
}

}  // namespace

// Numbers start at 1, which leaves 0 free to mean "has not happened" in exitSequence and
// closeSequence_.
std::uint64_t NextEventSequence() { return eventSequence.fetch_add(1) + 1; }

CameraPropertyRequest PropertyOf(const CameraRequest& request) {
  CameraPropertyRequest property{};
  // Input of any other size gives a zeroed record instead of a partial copy.
  if (request.input.size() == sizeof(property)) {
    std::memcpy(&property, request.input.data(), sizeof(property));
  }
  return property;
}

// The driver was registered with a raw pointer to this object, so the registration must end before
// the members do.
RecordingCamera::~RecordingCamera() { Deactivate(); }

bool RecordingCamera::Activate() {
  {
    // The reset comes before registration, so a request arriving at once finds a clean log. Its
    // scope ends first, so the platform is not called with mutex_ held.
    std::lock_guard lock(mutex_);
    gateClosed_ = false;
    gateTimedOut_ = false;
    frame_ = std::make_shared<std::vector<BYTE>>();
    arrivalObserver_.reset();
    requests_.clear();
    readCount_ = 0;
    activeReads_ = 0;
    maxActiveReads_ = 0;
    openCount_ = 0;
    closeCount_ = 0;
    closeSequence_ = 0;
    readsActiveAtClose_ = 0;
  }
  const STREAM_DRIVER driver{this, Open, Close, IOControl};
  if (!ActivateStreamDriver(CAMERA_DEVICE_NAME, &driver)) {
    return false;
  }
  std::lock_guard lock(mutex_);
  // Set only after registration succeeded, so Deactivate never removes a driver that was not
  // registered.
  active_ = true;
  return true;
}

void RecordingCamera::Deactivate() {
  bool wasActive = false;
  {
    std::lock_guard lock(mutex_);
    // Reading and clearing the flag under one lock makes a second call skip the deregistration.
    wasActive = active_;
    active_ = false;
    gateClosed_ = false;
  }
  changed_.notify_all();
  if (wasActive) {
    DeactivateStreamDriver(CAMERA_DEVICE_NAME);
  }
}

void RecordingCamera::SetFrame(std::vector<BYTE> frame) {
  // The vector is built outside the lock and only the pointer is swapped. A read that already took
  // the old pointer goes on copying the old bytes.
  auto shared = std::make_shared<const std::vector<BYTE>>(std::move(frame));
  std::lock_guard lock(mutex_);
  frame_ = std::move(shared);
}

void RecordingCamera::SetArrivalObserver(std::function<void(DWORD code)> observer) {
  std::shared_ptr<const std::function<void(DWORD)>> shared;
  if (observer) {
    shared = std::make_shared<const std::function<void(DWORD)>>(std::move(observer));
  }
  std::lock_guard lock(mutex_);
  arrivalObserver_ = std::move(shared);
}

std::size_t RecordingCamera::CloseGate() {
  // Handle counts a read and tests the gate under this same lock, so none slips between. If 4 is
  // returned, read 5 is the first one held.
  std::lock_guard lock(mutex_);
  gateClosed_ = true;
  return readCount_;
}

void RecordingCamera::OpenGate() {
  {
    std::lock_guard lock(mutex_);
    gateClosed_ = false;
  }
  changed_.notify_all();
}

bool RecordingCamera::GateTimedOut() const {
  std::lock_guard lock(mutex_);
  return gateTimedOut_;
}

bool RecordingCamera::WaitForReads(std::size_t count, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return readCount_ >= count; });
}

std::vector<CameraRequest> RecordingCamera::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t RecordingCamera::ReadCount() const {
  std::lock_guard lock(mutex_);
  return readCount_;
}

int RecordingCamera::ActiveReads() const {
  std::lock_guard lock(mutex_);
  return activeReads_;
}

int RecordingCamera::MaxActiveReads() const {
  std::lock_guard lock(mutex_);
  return maxActiveReads_;
}

int RecordingCamera::OpenCount() const {
  std::lock_guard lock(mutex_);
  return openCount_;
}

int RecordingCamera::CloseCount() const {
  std::lock_guard lock(mutex_);
  return closeCount_;
}

std::uint64_t RecordingCamera::CloseSequence() const {
  std::lock_guard lock(mutex_);
  return closeSequence_;
}

int RecordingCamera::ReadsActiveAtClose() const {
  std::lock_guard lock(mutex_);
  return readsActiveAtClose_;
}

DWORD_PTR RecordingCamera::Open(void* context, DWORD, DWORD) {
  auto* camera = static_cast<RecordingCamera*>(context);
  std::lock_guard lock(camera->mutex_);
  // The object's address is returned as the instance value, which Close and IOControl cast back.
  ++camera->openCount_;
  return reinterpret_cast<DWORD_PTR>(camera);
}

BOOL RecordingCamera::Close(DWORD_PTR instance) {
  auto* camera = reinterpret_cast<RecordingCamera*>(instance);
  std::lock_guard lock(camera->mutex_);
  ++camera->closeCount_;
  camera->closeSequence_ = NextEventSequence();
  camera->readsActiveAtClose_ = camera->activeReads_;
  return TRUE;
}

BOOL RecordingCamera::IOControl(DWORD_PTR instance, DWORD code, const BYTE* in, DWORD inSize,
                                BYTE* out, DWORD outSize, DWORD* bytesReturned) {
  return reinterpret_cast<RecordingCamera*>(instance)->Handle(code, in, inSize, out, outSize,
                                                              bytesReturned);
}

BOOL RecordingCamera::Handle(DWORD code, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
                             DWORD* bytesReturned) {
  const bool isRead = code == IOCTL_CAMERA_READ_FRAME;
  std::shared_ptr<const std::function<void(DWORD)>> observer;
  {
    // Only the pointer is copied under the lock. The observer runs without it, so it may call the
    // camera's own methods without deadlock.
    std::lock_guard lock(mutex_);
    observer = arrivalObserver_;
  }
  if (observer) {
    (*observer)(code);
  }
  CameraRequest request;
  request.code = code;
  if (in != nullptr) {
    request.input.assign(in, in + inSize);
  }
  request.outputSize = outSize;
  request.hasOutput = out != nullptr;
  request.thread = std::this_thread::get_id();
  request.threadSerial = ThreadSerial();
  request.priority = CeGetThreadPriority(GetCurrentThread());
  request.presentedAtEntry = platform::PresentedFrameCount();
  // Sampled before anything is written. Without a buffer, or with size 0, both fields stay -1, and
  // outSize - 1 cannot wrap.
  if (out != nullptr && outSize > 0) {
    request.firstOutputByte = out[0];
    request.lastOutputByte = out[outSize - 1];
  }

  std::size_t index = 0;
  std::shared_ptr<const std::vector<BYTE>> frame;
  {
    std::unique_lock lock(mutex_);
    // Taken under the lock, so the order of the log is also the order of enterSequence.
    request.enterSequence = NextEventSequence();
    request.readsActiveAtEntry = activeReads_;
    // An index stays valid when later requests make the vector reallocate; a reference would not.
    index = requests_.size();
    requests_.push_back(std::move(request));
    if (isRead) {
      ++readCount_;
      ++activeReads_;
      if (activeReads_ > maxActiveReads_) {
        maxActiveReads_ = activeReads_;
      }
      changed_.notify_all();
      // Waiting releases the mutex, so other requests and the gate calls can proceed. An open gate
      // passes at once; after the timeout the read goes on as if released.
      if (!changed_.wait_for(lock, std::chrono::milliseconds(GATE_TIMEOUT_MS),
                             [&] { return !gateClosed_; })) {
        gateTimedOut_ = true;
      }
    }
    // Picked after the gate, so a SetFrame made while a read is held decides what that read
    // returns.
    frame = frame_;
  }

  BOOL result = TRUE;
  DWORD written = 0;
  if (isRead) {
    if (out != nullptr && !frame->empty()) {
      // A 100-byte frame fills 60 bytes of a 60-byte buffer, but only the first 100 of a 200-byte
      // one.
      written = static_cast<DWORD>(std::min<std::size_t>(frame->size(), outSize));
      std::memcpy(out, frame->data(), written);
    }
  } else if (code != IOCTL_CAMERA_SET_PROPERTY && code != IOCTL_CAMERA_APPLY) {
    // Any other code fails with no bytes written, though it is already in the log.
    result = FALSE;
  }
  if (bytesReturned != nullptr) {
    *bytesReturned = written;
  }

  {
    std::lock_guard lock(mutex_);
    // Numbered after the copy, so an event with a higher number came when this request had
    // finished writing the caller's buffer.
    requests_[index].exitSequence = NextEventSequence();
    if (isRead) {
      --activeReads_;
    }
  }
  changed_.notify_all();
  if (!result) {
    SetLastError(ERROR_NOT_SUPPORTED);
  }
  return result;
}

}  // namespace tooltest
