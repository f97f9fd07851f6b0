// Per-thread message queues and the display the waiting UI thread pumps.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "display_backend.h"
#include "platform.h"

namespace platform::window {

// Which messages a GetMessageW call takes: a null window means any, and a
// 0..0 range means every message. WM_QUIT always passes, so a filtered loop
// still ends.
struct MessageFilter {
  HWND window = nullptr;
  UINT first = 0;
  UINT last = 0;
  bool Matches(const MSG& message) const;
};

class MessageQueue {
 public:
  explicit MessageQueue(std::thread::id owner) : owner_(owner) {}

  std::thread::id Owner() const { return owner_; }
  // batch: non-zero for input posted as one batch (WithdrawBatch).
  void Post(const MSG& message, std::uint64_t batch = 0);
  // Removes the messages of batch when all `count` of them are still
  // queued: true then, and none of them will be taken; false when any of
  // them was taken already, and nothing is removed.
  bool WithdrawBatch(std::uint64_t batch, std::size_t count);
  // The quit message, which never fails for want of memory: without room in
  // the queue it is kept aside and taken before anything else.
  void PostQuit(int exitCode) noexcept;
  // Blocks until a message passes the filter. Markers met on the way are
  // consumed: everything queued before them has been taken.
  MSG Take(const MessageFilter& filter);
  // Queues a marker and returns its number for WaitForMarker.
  std::uint64_t PostMarker();
  bool WaitForMarker(std::uint64_t marker, int timeoutMs);
  // A quit message has been posted to this queue: its loop is ending, and
  // input posted now will never be handled.
  bool QuitPosted() const { return quitPosted_.load(); }

 private:
  struct Entry {
    MSG message{};
    std::uint64_t marker = 0;  // non-zero: an internal marker, never handed out
    std::uint64_t batch = 0;   // non-zero: input that may be withdrawn with its batch
  };
  std::uint64_t Push(Entry entry);  // returns the marker's number
  void TakeLeadingMarkers();        // mutex_ held, the quit message just taken

  const std::thread::id owner_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::condition_variable markerTaken_;
  std::deque<Entry> entries_;
  std::uint64_t markersPosted_ = 0;
  std::uint64_t markersTaken_ = 0;
  bool loopEnded_ = false;  // the last message taken was the quit message
  std::atomic<bool> quitPosted_{false};
  bool quitAside_ = false;  // mutex_
  MSG asideQuit_{};         // mutex_
};

// PostMessageW, with the message marked as part of an input batch.
bool PostBatchMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, std::uint64_t batch);

// The calling thread's queue, created on first use.
std::shared_ptr<MessageQueue> QueueOfThisThread();
void ResetQueues();

// The display set by SetDisplay (display_link.cpp).
const DisplayBackend* CurrentDisplay();
bool IsDisplayThread(std::thread::id thread);
void ResetDisplayLink();

// Milliseconds since the platform started, for MSG::time.
DWORD MessageTime();
// Where the mouse was last reported, for MSG::pt (input.cpp).
POINT LastMousePoint();

}  // namespace platform::window
