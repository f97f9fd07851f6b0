// A bounded relay in front of an output that may stop taking bytes (a full
// pipe, a FIFO nobody reads, a terminal on hold, /dev/full): writers hand
// their bytes over and go on, a thread of the relay's own passes them on
// without ever blocking, and what does not fit is dropped and counted.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace launcher {

struct RelayDrops {
  std::uint64_t lines = 0;  // whole or cut lines that never reached the output
  std::uint64_t bytes = 0;
};

class OutputRelay {
 public:
  // Bytes handed over and not written yet, at most (and as much again in the
  // thread's hands); a line that does not fit is dropped whole. Four times a
  // pipe's own room: a burst of lines is kept while the thread is not yet
  // running, at a cost of half a megabyte per relay.
  static constexpr std::size_t RELAY_QUEUE_BYTES = 256 * 1024;

  OutputRelay() = default;
  ~OutputRelay();
  OutputRelay(const OutputRelay&) = delete;
  OutputRelay& operator=(const OutputRelay&) = delete;

  // Takes over `target` (written to, closed at the end) and, when it is not
  // -1, `input`, a pipe's read end whose bytes are relayed too (closed at
  // the end). A target without O_NONBLOCK is written only as much as poll
  // says it takes. The relay's thread takes no signal. False with why (when
  // given) when the thread or its memory cannot be had; nothing is taken
  // over then.
  bool Start(int target, int input, std::string* why);
  bool Started() const { return started_.load(); }

  // Any thread, never waits on the output: `bytes` are queued as one piece,
  // or dropped and counted when the queue has no room for them.
  void Write(std::string_view bytes) noexcept;

  // Passes on what is queued (and what the input still holds) for at most
  // `bound`, drops the rest, stops the thread and returns what was dropped
  // over the whole run. Closes the target and the input.
  RelayDrops Finish(std::chrono::milliseconds bound);

 private:
  using Clock = std::chrono::steady_clock;
  // The relay thread's own: outgoing_ holds size bytes, done of them written.
  struct Progress {
    std::size_t size = 0;
    std::size_t done = 0;
    bool inputOpen = false;
  };

  void Run();
  // Takes what the input holds now, a line at a time, into the queue; false
  // once the input is closed (every writer gone, or the pipe broken).
  bool ReadInput();
  // Swaps in what was queued once outgoing_ is written; true when the
  // finish has come and nothing is left, or its bound has passed.
  bool NextOrEnd(Progress& progress, bool finishing, Clock::time_point deadline);
  // One wait for the wake, the input or room at the target, and what it allows.
  void PollAndWrite(Progress& progress, bool finishing, Clock::time_point deadline);
  // Under mutex_: the queue takes the piece whole or counts it as dropped.
  void TakeLocked(const char* bytes, std::size_t size);
  // Under mutex_: counts a piece that will never be written.
  void DropLocked(const char* bytes, std::size_t size);
  void Wake() const;

  int target_ = -1;
  int input_ = -1;
  int wake_ = -1;  // an eventfd: new bytes, or the finish

  std::mutex mutex_;
  // Producers append to queue_; the thread swaps it with outgoing_ and
  // writes that without the lock, so a producer never waits on a write.
  std::unique_ptr<char[]> queue_;
  std::size_t queued_ = 0;
  std::unique_ptr<char[]> outgoing_;
  RelayDrops drops_;
  bool finishing_ = false;
  std::atomic<bool> started_{false};  // read by writers, while Finish joins
  std::chrono::steady_clock::time_point deadline_;
  std::thread thread_;
};

// One write of `size` bytes that never waits: a socket with MSG_DONTWAIT, a
// descriptor without O_NONBLOCK only as much as poll says it takes now (at
// most PIPE_BUF, which a pipe with room takes whole). Async-signal-safe.
// Returns what write returns; -1 with EAGAIN when it would have to wait.
long WriteWithoutWaiting(int fd, const char* bytes, std::size_t size) noexcept;

}  // namespace launcher
