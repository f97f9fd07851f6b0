// GStreamer's RTP library's functions that the RTP watch reads packets with,
// found in the library when the watch first meets a depayloader: a source
// without RTP never maps the library.
#pragma once

#include <gst/rtp/gstrtpbuffer.h>

#include <string>

namespace gst_camera {

inline constexpr char RTP_SONAME[] = "libgstrtp-1.0.so.0";
inline constexpr char RTP_PACKAGE[] = "libgstreamer-plugins-base1.0-0";

// Each member is the library's gst_rtp_buffer_ function of the same name.
struct RtpFunctions {
  decltype(&::gst_rtp_buffer_map) map = nullptr;
  decltype(&::gst_rtp_buffer_unmap) unmap = nullptr;
  decltype(&::gst_rtp_buffer_get_seq) get_seq = nullptr;
  decltype(&::gst_rtp_buffer_get_timestamp) get_timestamp = nullptr;
};

// Opens the library and finds every function, once for the whole process.
// False with a line naming the library, the cause and the Debian package.
bool LoadRtp(std::string* error);

// The functions; call only after LoadRtp succeeded.
const RtpFunctions& Rtp();

}  // namespace gst_camera
