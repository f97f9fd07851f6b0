// GStreamer's start for the process: the one place that calls gst_init,
// after checking that the address-space and data-size limits leave GStreamer
// room to run.
// The platform's header first: GLib defines TRUE and FALSE as macros only
// where they are not defined yet.
#include <camera_protocol.h>
#include <report_failure.h>

#include <gst/gst.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

#include "gst_camera.h"

namespace {

// The memory a GStreamer source takes beyond what the program holds before
// it starts, with room to spare, under each limit that counts it. GLib
// aborts the process on an allocation it cannot make, so a limit that
// leaves less is refused before GStreamer starts. Measured as the peak of
// whole runs against what the program held when the camera started (about
// 40 MB). Address space (VmPeak): about 390 MB for a test source at
// 1280x1024, 590 MB for a video file or a source at the largest size it may
// negotiate (4096x4096, 32 MB a frame), much of it thread stacks and the
// allocator's per-thread arenas. Data (VmData, which holds the stacks and
// every private mapping since Linux 4.7): a peak of 73 MB at 1280x1024 and
// 195 MB at 4096x4096.
struct GstLimit {
  int resource;
  int statmField;  // /proc/self/statm: 0 the whole size, 5 data and stack
  std::uint64_t headroom;
  const char* words;
};
constexpr GstLimit GST_LIMITS[] = {
    {RLIMIT_AS, 0, std::uint64_t{768} << 20, "the address-space limit (ulimit -v)"},
    {RLIMIT_DATA, 5, std::uint64_t{320} << 20, "the data-size limit (ulimit -d)"},
};

// One field of /proc/self/statm in bytes. Read with stdio: a C++ stream
// would bring the C++ runtime's locale machinery into the program for it.
std::optional<std::uint64_t> GstMemoryHeld(int field) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> statm(std::fopen("/proc/self/statm", "re"),
                                                              &std::fclose);
  if (!statm) {
    return std::nullopt;
  }
  unsigned long long pages = 0;
  for (int index = 0; index <= field; ++index) {
    if (std::fscanf(statm.get(), "%llu", &pages) != 1) {
      return std::nullopt;
    }
  }
  return std::uint64_t{pages} * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Empty when no limit is set or each leaves enough; else the words.
std::string GstHeadroomShortfall() {
  for (const GstLimit& each : GST_LIMITS) {
    rlimit limit{};
    if (::getrlimit(each.resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
      continue;
    }
    const std::optional<std::uint64_t> held = GstMemoryHeld(each.statmField);
    if (!held) {
      continue;
    }
    const std::uint64_t left = limit.rlim_cur > *held ? limit.rlim_cur - *held : 0;
    if (left >= each.headroom) {
      continue;
    }
    return std::string("gst camera: ") + each.words + " leaves " + std::to_string(left >> 20) +
           " MB, and a GStreamer source needs about " + std::to_string(each.headroom >> 20) +
           " MB: raise the limit, or use the sim or raw camera";
  }
  return "";
}

}  // namespace

bool InitializeGstreamer(std::string* error) {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    failure = GstHeadroomShortfall();
    if (!failure.empty()) {
      return;
    }
    GError* cause = nullptr;
    if (!gst_init_check(nullptr, nullptr, &cause)) {
      failure = std::string("gst camera: GStreamer does not start: ") +
                (cause && cause->message ? cause->message : "unknown error");
    }
    g_clear_error(&cause);
  });
  if (!failure.empty()) {
    platform::ReportFailure(error, failure);
  }
  return failure.empty();
}
