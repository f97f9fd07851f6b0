// The process's limits named in the words of a refused resource.
#include "base/resource_limits.h"

#include <sys/resource.h>

#include <cerrno>

namespace launcher {
namespace {

// The soft limit of resource in MB, or -1 when there is none.
long long LimitMegabytes(int resource) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return -1;
  }
  return static_cast<long long>(limit.rlim_cur >> 20);
}

}  // namespace

std::string ResourceLimitNote(int code) {
  if (code != EAGAIN && code != ENOMEM) {
    return "";
  }
  // A thread's stack and every large buffer are mappings both memory
  // limits count; the first one set is the likely one.
  struct Limit {
    int resource;
    const char* words;
  };
  constexpr Limit MEMORY_LIMITS[] = {
      {RLIMIT_DATA, "the data-size limit (ulimit -d, prlimit --data)"},
      {RLIMIT_AS, "the address-space limit (ulimit -v, prlimit --as)"},
  };
  for (const Limit& limit : MEMORY_LIMITS) {
    if (const long long megabytes = LimitMegabytes(limit.resource); megabytes >= 0) {
      return std::string(limit.words) + " of " + std::to_string(megabytes) +
             " MB leaves no room for it (a thread's stack or a picture's memory); raise it";
    }
  }
  rlimit processes{};
  if (code == EAGAIN && ::getrlimit(RLIMIT_NPROC, &processes) == 0 &&
      processes.rlim_cur != RLIM_INFINITY) {
    return "the limit of " + std::to_string(processes.rlim_cur) +
           " processes and threads (ulimit -u) may be reached; raise it";
  }
  return "the system is out of memory or threads";
}

std::string ExplainResourceFailure(const std::system_error& error) {
  const std::string note = ResourceLimitNote(error.code().value());
  return note.empty() ? std::string(error.what()) : std::string(error.what()) + "; " + note;
}

}  // namespace launcher
