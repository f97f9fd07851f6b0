// The clock that every frame time is on (capture, arrival, reads, pictures,
// flashes): CLOCK_MONOTONIC, in nanoseconds.
#pragma once

#include <time.h>

#include <cstdint>

namespace platform {

inline constexpr std::int64_t NS_PER_SECOND = 1'000'000'000;

inline std::int64_t MonotonicNowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * NS_PER_SECOND + now.tv_nsec;
}

}  // namespace platform
