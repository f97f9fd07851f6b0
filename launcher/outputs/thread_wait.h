// The time a host thread spent ready to run but not running (the run-queue
// wait the kernel keeps for each thread), and that time summed over the
// threads that read the camera in turn.
#pragma once

#include <cstdint>
#include <optional>

namespace launcher {

// Nanoseconds thread `tid` of this process has waited to run so far; none
// when the thread has ended or the host does not keep the figure.
std::optional<std::int64_t> ThreadRunQueueWaitNs(int tid);

// The camera's reading threads' wait, summed: each thread's wait from when
// it was first seen reading to when it was last seen, kept when the next
// reading thread takes over. Not thread-safe.
class ReaderWait {
 public:
  // The wait so far of every reading thread, `tid` the current one (0:
  // none yet); none until one has been seen.
  std::optional<std::int64_t> SoFarNs(int tid);

 private:
  int tid_ = 0;
  std::int64_t earlierNs_ = 0;  // of the threads before tid_
  std::int64_t currentNs_ = 0;  // tid_'s since it was first seen, as last read
  std::int64_t sinceNs_ = 0;    // tid_'s wait when it was first seen
};

}  // namespace launcher
