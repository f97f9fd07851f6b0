// Message queues: one per thread, GetMessageW's wait (pumping the display on
// the display's thread), posting, and the quit message.
#include "window/message_queue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <unordered_map>

#include "kernel/guarded_call.h"
#include "platform_seams.h"
#include "window/window_state.h"

namespace platform::window {
namespace {

// How long one display pump may wait for host events before the queue is
// looked at again; posts wake it early, and so do changes to the screen, so
// this only bounds what a display finds out by looking (an idle window's
// pumps cost CPU at twenty a second, where they did at a hundred).
constexpr int QUEUE_PUMP_SLICE_MS = 50;

struct QueueRegistry {
  std::mutex mutex;
  std::unordered_map<std::thread::id, std::shared_ptr<MessageQueue>> queues;
};

QueueRegistry& Registry() {
  static QueueRegistry registry;
  return registry;
}

std::atomic<platform::QuitHook> quitHook{nullptr};

}  // namespace

bool MessageFilter::Matches(const MSG& message) const {
  if (message.message == WM_QUIT) {
    return true;
  }
  if (window && message.hwnd != window) {
    return false;
  }
  if (first == 0 && last == 0) {
    return true;
  }
  return message.message >= first && message.message <= last;
}

std::uint64_t MessageQueue::Push(Entry entry) {
  {
    std::lock_guard lock(mutex_);
    if (entry.marker) {
      entry.marker = ++markersPosted_;
      // After the loop ended on a quit message with nothing left queued,
      // everything posted before the marker has been handled: no loop will
      // come to take it.
      if (loopEnded_ && entries_.empty()) {
        markersTaken_ = entry.marker;
        markerTaken_.notify_all();
        return entry.marker;
      }
    }
    entries_.push_back(entry);
  }
  arrived_.notify_all();
  const DisplayBackend* display = CurrentDisplay();
  if (display && display->wake && IsDisplayThread(owner_)) {
    display->wake();
  }
  return entry.marker;
}

void MessageQueue::Post(const MSG& message, std::uint64_t batch) {
  if (message.message == WM_QUIT) {
    quitPosted_.store(true);
  }
  Push(Entry{message, 0, batch});
}

bool MessageQueue::WithdrawBatch(std::uint64_t batch, std::size_t count) {
  std::lock_guard lock(mutex_);
  const auto ofBatch = [batch](const Entry& entry) { return entry.batch == batch; };
  if (static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), ofBatch)) != count) {
    return false;
  }
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), ofBatch), entries_.end());
  return true;
}

void MessageQueue::PostQuit(int exitCode) noexcept {
  const MSG quit{nullptr, WM_QUIT,       static_cast<WPARAM>(static_cast<LPARAM>(exitCode)),
                 0,       MessageTime(), LastMousePoint()};
  try {
    Post(quit);
    return;
  } catch (const std::bad_alloc&) {
  }
  quitPosted_.store(true);
  {
    std::lock_guard lock(mutex_);
    quitAside_ = true;
    asideQuit_ = quit;
  }
  arrived_.notify_all();
  const DisplayBackend* display = CurrentDisplay();
  if (display && display->wake && IsDisplayThread(owner_)) {
    display->wake();
  }
}

std::uint64_t MessageQueue::PostMarker() { return Push(Entry{MSG{}, 1}); }

bool MessageQueue::WaitForMarker(std::uint64_t marker, int timeoutMs) {
  std::unique_lock lock(mutex_);
  return markerTaken_.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                               [&] { return markersTaken_ >= marker; });
}

// The quit message ends the loop: nothing behind it will be dispatched, so
// markers now at the front have nothing left before them and are reached.
// (A marker queued just after the quit, e.g. one following the click that
// made the program quit, would otherwise never be answered.)
void MessageQueue::TakeLeadingMarkers() {
  loopEnded_ = true;
  bool taken = false;
  while (!entries_.empty() && entries_.front().marker) {
    markersTaken_ = entries_.front().marker;
    entries_.pop_front();
    taken = true;
  }
  if (taken) {
    markerTaken_.notify_all();
  }
}

MSG MessageQueue::Take(const MessageFilter& filter) {
  std::unique_lock lock(mutex_);
  loopEnded_ = false;  // a loop is running (again)
  for (;;) {
    if (quitAside_) {
      quitAside_ = false;
      TakeLeadingMarkers();
      return asideQuit_;
    }
    for (auto entry = entries_.begin(); entry != entries_.end();) {
      if (entry->marker) {
        markersTaken_ = entry->marker;
        entry = entries_.erase(entry);
        markerTaken_.notify_all();
        continue;
      }
      if (filter.Matches(entry->message)) {
        const MSG message = entry->message;
        entries_.erase(entry);
        if (message.message == WM_QUIT) {
          TakeLeadingMarkers();
        }
        return message;
      }
      ++entry;
    }
    const DisplayBackend* display = CurrentDisplay();
    if (display && display->pump && IsDisplayThread(owner_)) {
      // The host's window needs its events served while the UI thread waits.
      lock.unlock();
      display->pump(QUEUE_PUMP_SLICE_MS);
      lock.lock();
    } else {
      arrived_.wait(lock);
    }
  }
}

std::shared_ptr<MessageQueue> QueueOfThisThread() {
  auto& registry = Registry();
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard lock(registry.mutex);
  auto& queue = registry.queues[self];
  if (!queue) {
    queue = std::make_shared<MessageQueue>(self);
  }
  return queue;
}

void ResetQueues() {
  auto& registry = Registry();
  std::lock_guard lock(registry.mutex);
  registry.queues.clear();
}

DWORD MessageTime() {
  static const auto start = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace platform::window

using namespace platform::window;

BOOL GetMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
  return platform::kernel::GuardCall(BOOL{-1}, [&]() -> BOOL {
    // -1 is the call's own error result, distinct from FALSE for the quit message.
    if (!message) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    if (window && !Windows().Find(window)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return -1;
    }
    *message = QueueOfThisThread()->Take(MessageFilter{window, filterMin, filterMax});
    if (message->message != WM_QUIT) {
      return TRUE;
    }
    if (const platform::QuitHook hook = quitHook.load(std::memory_order_acquire)) {
      hook();
    }
    return FALSE;
  });
}

bool platform::window::PostBatchMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                        std::uint64_t batch) {
  return platform::kernel::GuardCall(false, [&]() -> bool {
    auto target = Windows().Find(window);
    if (!target) {
      return false;
    }
    target->queue->Post(MSG{window, message, wParam, lParam, MessageTime(), LastMousePoint()},
                        batch);
    return true;
  });
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return platform::kernel::GuardCall(FALSE, [&]() -> BOOL {
    std::shared_ptr<MessageQueue> queue;
    if (!window) {
      queue = QueueOfThisThread();  // a thread message
    } else if (auto target = Windows().Find(window)) {
      queue = target->queue;
    } else {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    queue->Post(MSG{window, message, wParam, lParam, MessageTime(), LastMousePoint()});
    return TRUE;
  });
}

void platform::SetQuitHook(QuitHook hook) { quitHook.store(hook, std::memory_order_release); }

void PostQuitMessage(int exitCode) {
  platform::kernel::GuardCall([&] { QueueOfThisThread()->PostQuit(exitCode); });
}
