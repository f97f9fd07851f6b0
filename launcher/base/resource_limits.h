// What a resource the system refused (a thread, memory) was held back by:
// the process's own limits named, so that "Resource temporarily unavailable"
// never stands alone.
#pragma once

#include <string>
#include <system_error>

namespace launcher {

// For EAGAIN and ENOMEM: which limit was in the way ("the data-size limit
// (ulimit -d) of 50 MB leaves no room for a thread's stack"), or that the
// system itself is short. Empty for any other code.
std::string ResourceLimitNote(int code);

// error.what(), and for EAGAIN and ENOMEM the limit in the way:
// "cannot start the figures thread: Resource temporarily unavailable; the
// data-size limit ...".
std::string ExplainResourceFailure(const std::system_error& error);

}  // namespace launcher
