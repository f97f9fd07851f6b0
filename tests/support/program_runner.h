// Running a program's entry point on a UI thread of its own, feeding it input
// as a display would, and collecting its debug output, for behaviour tests.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <platform.h>

namespace tooltest {

// Bound of every wait in the behaviour tests; reaching it means the test has
// failed. Generous: sanitizer builds are slow, and the capture worker runs at
// the host's idle scheduling, so on a machine whose cores are all busy it
// advances only in the gaps the other threads leave.
constexpr int WAIT_BOUND_MS = 60000;

// Polls `condition` until it holds or timeoutMs has passed.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = WAIT_BOUND_MS);

class UiThread {
 public:
  UiThread() = default;
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;
  ~UiThread();

  void Start(std::function<int()> program);
  bool Started() const { return thread_.joinable(); }
  std::thread::id Id() const { return id_; }
  // The main window exists and its thread has handled everything posted so far.
  bool WaitForMainWindow(int timeoutMs = WAIT_BOUND_MS);
  bool Finished() const;
  // The program's result once it has returned; empty after timeoutMs (the
  // thread is then left running and joined by the destructor).
  std::optional<int> Join(int timeoutMs = WAIT_BOUND_MS);
  // Sequence number (NextEventSequence) taken right after the program returned.
  std::uint64_t ReturnSequence() const;

 private:
  std::thread thread_;
  std::thread::id id_;
  std::future<int> result_;
  std::optional<int> exitCode_;
  mutable std::mutex mutex_;
  std::uint64_t returnSequence_ = 0;
};

// Captures NKDbgPrintfW lines (platform::SetDebugOutputSink) from any thread.
class DebugLog {
 public:
  void Install();
  std::vector<std::string> Lines() const;
  std::size_t Count(const std::string& line) const;
  bool WaitForCount(const std::string& line, std::size_t count,
                    int timeoutMs = WAIT_BOUND_MS) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Input as a display delivers it, in screen coordinates. The Post forms
// return at once; the others return once the UI thread has handled it.
bool PostClickAt(int x, int y);
bool PostKeyPress(UINT virtualKey);
bool ClickAt(int x, int y);
bool PressKey(UINT virtualKey);
bool WaitForInputHandled();

}  // namespace tooltest
