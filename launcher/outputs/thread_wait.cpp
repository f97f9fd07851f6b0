// The run-queue wait of a thread, from /proc/self/task/TID/schedstat: time
// on the CPU, time waiting to run (both in nanoseconds), and the slices.
#include "outputs/thread_wait.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace launcher {

std::optional<std::int64_t> ThreadRunQueueWaitNs(int tid) {
  if (tid <= 0) {
    return std::nullopt;
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", tid);
  std::FILE* file = std::fopen(path, "re");
  if (!file) {
    return std::nullopt;
  }
  std::int64_t running = 0;
  std::int64_t waiting = 0;
  const int read = std::fscanf(file, "%" SCNd64 " %" SCNd64, &running, &waiting);
  std::fclose(file);
  if (read != 2) {
    return std::nullopt;
  }
  return waiting;
}

std::optional<std::int64_t> ReaderWait::SoFarNs(int tid) {
  if (tid != tid_ && tid > 0) {
    earlierNs_ += currentNs_;
    currentNs_ = 0;
    tid_ = tid;
    // Counted from now: a thread that reads only now and then (the UI
    // thread taking a single shot) brings its whole life's wait with it.
    sinceNs_ = ThreadRunQueueWaitNs(tid_).value_or(0);
  }
  if (tid_ == 0) {
    return std::nullopt;
  }
  // A thread that has ended keeps the wait last read.
  if (const auto now = ThreadRunQueueWaitNs(tid_)) {
    currentNs_ = std::max<std::int64_t>(0, *now - sinceNs_);
  }
  return earlierNs_ + currentNs_;
}

}  // namespace launcher
