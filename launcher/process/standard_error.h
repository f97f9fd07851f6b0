// Standard error behind a relay: while the program runs, fd 2 is a pipe that
// a thread empties into what fd 2 was, so no write to standard error anywhere
// in the process (the launcher's lines, the figures, the tool's debug output,
// GStreamer's own words) can wait on a reader that does not read.
#pragma once

#include <chrono>
#include <cstddef>

#include "base/output_relay.h"

namespace launcher {

class StandardErrorRelay {
 public:
  // At the end of a run, at most this long to pass on what waits: after a
  // signal the whole stop stays well within a second.
  static constexpr std::chrono::milliseconds FINISH_BOUND{300};

  StandardErrorRelay() = default;
  ~StandardErrorRelay() { Finish(FINISH_BOUND); }
  StandardErrorRelay(const StandardErrorRelay&) = delete;
  StandardErrorRelay& operator=(const StandardErrorRelay&) = delete;

  // Only when fd 2 can stop taking bytes (a pipe, a FIFO, a socket, a
  // terminal or another device); a regular file is left as it is. Without
  // the descriptors, memory or thread for it, quietly nothing: the run goes
  // on as before.
  void Start();
  // Puts fd 2 back (a sanitizer's report at exit goes straight there),
  // passes on what waits for at most `bound`, and says once, if standard
  // error takes it, how many lines were dropped.
  void Finish(std::chrono::milliseconds bound);

 private:
  OutputRelay relay_;
  int saved_ = -1;  // what fd 2 was
};

// For the immediate stop: the text to what fd 2 was, in one write that never
// waits; dropped when there is no room. Async-signal-safe.
void WriteErrorImmediately(const char* text, std::size_t size) noexcept;

}  // namespace launcher
