// The one error convention of the drivers, the displays and the launcher: a
// function that can fail returns false and fills an optional one-line message.
#pragma once

#include <string>
#include <utility>

namespace platform {

// Fills error when the caller asked for the message; always false, so a
// failing path reads `return ReportFailure(error, "why");`.
inline bool ReportFailure(std::string* error, std::string message) {
  if (error) {
    *error = std::move(message);
  }
  return false;
}

}  // namespace platform
