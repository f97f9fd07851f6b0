// A camera source or any other text as it may be shown to anyone: every
// password in it replaced by ***.
#pragma once

#include <string>
#include <string_view>

namespace launcher {

// The password of every scheme://user:password@ in text, and the value of
// every user-pw= or proxy-pw= (GStreamer's RTSP and HTTP sources take their
// passwords so), as ***; the rest as it stands. Every place that writes a
// source (standard error, the web side, the report, the summaries) writes
// what this returns.
std::string HidePasswords(std::string_view text);

}  // namespace launcher
