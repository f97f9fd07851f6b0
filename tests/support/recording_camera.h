// A camera driver for tests, registered as "CXM1:": records every request,
// answers reads with a chosen frame or nothing, and can hold reads at a gate.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <camera_protocol.h>
#include <platform.h>

namespace tooltest {

// One process-wide order for events recorded on different threads (requests
// here, GDI calls and program exits in the fixture).
std::uint64_t NextEventSequence();

struct CameraRequest {
  DWORD code = 0;
  std::vector<BYTE> input;
  DWORD outputSize = 0;
  bool hasOutput = false;
  std::thread::id thread;
  // Unique to the sending thread for the whole process: a thread id may be
  // reused once its thread has ended, so workers are told apart by this.
  std::uint64_t threadSerial = 0;
  std::uint64_t enterSequence = 0;
  std::uint64_t exitSequence = 0;      // 0 while the request is still inside the driver
  int priority = 0;                    // CeGetThreadPriority of the sending thread
  int readsActiveAtEntry = 0;          // reads of other threads inside the driver when it came
  std::uint64_t presentedAtEntry = 0;  // platform::PresentedFrameCount() when it came
  int firstOutputByte = -1;            // the output's first and last bytes on arrival: the fill
  int lastOutputByte = -1;
};

// The property record of a request, for comparisons.
CameraPropertyRequest PropertyOf(const CameraRequest& request);

class RecordingCamera {
 public:
  RecordingCamera() = default;
  RecordingCamera(const RecordingCamera&) = delete;
  RecordingCamera& operator=(const RecordingCamera&) = delete;
  ~RecordingCamera();

  // Registers as "CXM1:" with a clean record and an open gate.
  bool Activate();
  void Deactivate();

  // Reads write the first min(frame size, output size) bytes of this frame;
  // an empty frame writes nothing, so the tool's fill stays.
  void SetFrame(std::vector<BYTE> frame);

  // Called on the sending thread as each request arrives, before it is
  // recorded or answered: what the sender's state is when a request reaches
  // the driver. Empty: nothing is called. Activate clears it.
  void SetArrivalObserver(std::function<void(DWORD code)> observer);

  // While the gate is closed every read waits inside the driver. The wait is
  // bounded; running out of it is recorded, so a stuck test fails instead of
  // hanging. CloseGate returns the reads that had arrived when it closed:
  // every later one is held.
  std::size_t CloseGate();
  void OpenGate();
  bool GateTimedOut() const;

  // Waits until `count` reads have arrived in total (at the gate or past it).
  bool WaitForReads(std::size_t count, int timeoutMs) const;

  std::vector<CameraRequest> Requests() const;
  std::size_t ReadCount() const;
  int ActiveReads() const;
  int MaxActiveReads() const;  // the most reads that were ever inside at once
  int OpenCount() const;
  int CloseCount() const;
  std::uint64_t CloseSequence() const;  // of the last close; 0 when none
  int ReadsActiveAtClose() const;

  static constexpr int GATE_TIMEOUT_MS = 60000;

 private:
  static DWORD_PTR Open(void* context, DWORD access, DWORD shareMode);
  static BOOL Close(DWORD_PTR instance);
  static BOOL IOControl(DWORD_PTR instance, DWORD code, const BYTE* in, DWORD inSize, BYTE* out,
                        DWORD outSize, DWORD* bytesReturned);
  BOOL Handle(DWORD code, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
              DWORD* bytesReturned);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool active_ = false;
  bool gateClosed_ = false;
  bool gateTimedOut_ = false;
  std::shared_ptr<const std::vector<BYTE>> frame_ = std::make_shared<std::vector<BYTE>>();
  std::shared_ptr<const std::function<void(DWORD)>> arrivalObserver_;
  std::vector<CameraRequest> requests_;
  std::size_t readCount_ = 0;
  int activeReads_ = 0;
  int maxActiveReads_ = 0;
  int openCount_ = 0;
  int closeCount_ = 0;
  std::uint64_t closeSequence_ = 0;
  int readsActiveAtClose_ = 0;
};

}  // namespace tooltest
