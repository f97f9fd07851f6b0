// GStreamer's start for the process: the one place that calls gst_init.
// The platform's header first: GLib defines TRUE and FALSE as macros only
// where they are not defined yet.
#include <camera_protocol.h>
#include <report_failure.h>

#include <gst/gst.h>

#include <mutex>

#include "gst_camera.h"

bool InitializeGstreamer(std::string* error) {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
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
