// A camera source as the run's outputs show it: any password in a URL
// (scheme://user:password@host) written as ***, so no report, log or
// metric label carries it.
#pragma once

#include <string>
#include <string_view>

namespace launcher {

// "rtspsrc location=rtsp://admin:secret@cam/x" -> "... rtsp://admin:***@cam/x":
// HidePasswords (base/hide_passwords.h), which also hides user-pw= and
// proxy-pw=, under the outputs' name.
std::string SourceWithPasswordHidden(std::string_view source);

}  // namespace launcher
