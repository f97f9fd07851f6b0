// The UI thread runner, debug-output capture and input helpers of the behaviour tests.
#include "program_runner.h"

#include <chrono>

#include <platform_seams.h>

#include "recording_camera.h"

namespace tooltest {

// The condition is tested before the clock, so it is evaluated at least once even with a timeout
// of 0.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      // One last test, in case the condition came true while this thread was asleep past the
      // deadline.
      return condition();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Destroying a joinable std::thread would terminate the process. This wait has no bound, so the
// program must be able to return.
UiThread::~UiThread() {
  if (thread_.joinable()) {
    thread_.join();
  }
}

// The sequence number is stored before the future becomes ready, so whoever sees the result also
// sees the number. A running thread must be joined before another Start.
void UiThread::Start(std::function<int()> program) {
  std::packaged_task<int()> task([this, program = std::move(program)] {
    const int result = program();
    std::lock_guard lock(mutex_);
    returnSequence_ = NextEventSequence();
    return result;
  });
  result_ = task.get_future();
  exitCode_.reset();
  thread_ = std::thread(std::move(task));
  id_ = thread_.get_id();
}

bool UiThread::WaitForMainWindow(int timeoutMs) {
  // An early return of the program also ends the wait, so a failed start is reported without using
  // up the timeout.
  if (!WaitUntil([this] { return platform::GetMainWindow() != nullptr || Finished(); },
                 timeoutMs)) {
    return false;
  }
  return !Finished() && platform::WaitUntilInputHandled(timeoutMs);
}

// Join consumes the future, so this is true only between the program's return and a successful
// Join.
bool UiThread::Finished() const {
  return result_.valid() && result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::optional<int> UiThread::Join(int timeoutMs) {
  if (exitCode_) {
    return exitCode_;
  }
  if (!result_.valid() ||
      result_.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) {
    return std::nullopt;
  }
  // A future yields its value once; exitCode_ keeps it for later calls.
  exitCode_ = result_.get();
  thread_.join();
  return exitCode_;
}

std::uint64_t UiThread::ReturnSequence() const {
  std::lock_guard lock(mutex_);
  return returnSequence_;
}

void DebugLog::Install() {
  Clear();
  // The sink holds this pointer, so the log must outlive its use.
  platform::SetDebugOutputSink([this](std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  });
}

std::vector<std::string> DebugLog::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::size_t DebugLog::Count(const std::string& line) const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const std::string& each : lines_) {
    count += each == line ? 1 : 0;
  }
  return count;
}

bool DebugLog::WaitForCount(const std::string& line, std::size_t count, int timeoutMs) const {
  // Count takes the lock anew for each poll, so writers are not blocked between polls.
  return WaitUntil([&] { return Count(line) >= count; }, timeoutMs);
}

void DebugLog::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

bool PostClickAt(int x, int y) {
  return platform::PostMouseButton(x, y, true) && platform::PostMouseButton(x, y, false);
}

bool PostKeyPress(UINT virtualKey) {
  return platform::PostKey(virtualKey, true) && platform::PostKey(virtualKey, false);
}

bool WaitForInputHandled() { return platform::WaitUntilInputHandled(WAIT_BOUND_MS); }

bool ClickAt(int x, int y) { return PostClickAt(x, y) && WaitForInputHandled(); }

bool PressKey(UINT virtualKey) { return PostKeyPress(virtualKey) && WaitForInputHandled(); }

}  // namespace tooltest
