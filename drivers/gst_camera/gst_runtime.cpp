// GStreamer's start for the process: the one place that calls gst_init,
// after checking that an address-space limit leaves GStreamer room to run.
// The platform's header first: GLib defines TRUE and FALSE as macros only
// where they are not defined yet.
#include <camera_protocol.h>
#include <report_failure.h>

#include <gst/gst.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <mutex>
#include <optional>

#include "gst_camera.h"

namespace {

// The address space a GStreamer source takes beyond what the program holds
// before it starts, with room to spare. GLib aborts the process on an
// allocation it cannot make, so a limit that leaves less is refused before
// GStreamer starts. Measured as the peak of whole runs (VmPeak) against
// what the program held when the camera started (about 40 MB): about
// 390 MB for a test source at 1280x1024, 590 MB for a video file or a
// source at the largest size it may negotiate (4096x4096, 64 MB a frame),
// much of it thread stacks and the allocator's per-thread arenas.
constexpr std::uint64_t GST_ADDRESS_HEADROOM = std::uint64_t{768} << 20;

// The address space the process holds now, from /proc/self/statm.
std::optional<std::uint64_t> GstAddressSpaceHeld() {
  std::uint64_t pages = 0;
  if (!(std::ifstream("/proc/self/statm") >> pages)) {
    return std::nullopt;
  }
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Empty when there is no limit or it leaves enough; else the words.
std::string GstHeadroomShortfall() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return "";
  }
  const std::optional<std::uint64_t> held = GstAddressSpaceHeld();
  if (!held) {
    return "";
  }
  const std::uint64_t left = limit.rlim_cur > *held ? limit.rlim_cur - *held : 0;
  if (left >= GST_ADDRESS_HEADROOM) {
    return "";
  }
  return "gst camera: the address-space limit (ulimit -v) leaves " + std::to_string(left >> 20) +
         " MB, and a GStreamer source needs about " + std::to_string(GST_ADDRESS_HEADROOM >> 20) +
         " MB: raise the limit, or use the sim or raw camera";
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
