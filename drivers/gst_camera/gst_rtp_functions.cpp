// GStreamer's RTP library's functions, found in the library when the RTP
// watch first meets a depayloader.
#include "gst_rtp_functions.h"

#include <runtime_library.h>

namespace gst_camera {
namespace {

const platform::LoadedFunctions<RtpFunctions>& Loaded() {
  static const auto loaded = platform::LoadFunctions<RtpFunctions>(
      RTP_SONAME, RTP_PACKAGE, [](platform::FunctionFinder& find, RtpFunctions& f) {
        find("gst_rtp_buffer_map", f.map);
        find("gst_rtp_buffer_unmap", f.unmap);
        find("gst_rtp_buffer_get_seq", f.get_seq);
        find("gst_rtp_buffer_get_timestamp", f.get_timestamp);
      });
  return loaded;
}

}  // namespace

bool LoadRtp(std::string* error) { return platform::SayWhetherLoaded(Loaded(), error); }

const RtpFunctions& Rtp() { return Loaded().functions; }

}  // namespace gst_camera
