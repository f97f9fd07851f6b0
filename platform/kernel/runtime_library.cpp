// Opening a host library while the program runs, and finding its functions.
#include "runtime_library.h"

#include <dlfcn.h>

#include "report_failure.h"

namespace platform {

bool RuntimeLibrary::Open(const char* soname, const char* package, std::string* error) {
  if (handle_) {
    return true;
  }
  // RTLD_NOW: a missing function fails here, not at some later call.
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    return ReportFailure(error, std::string("cannot load ") + soname + ": " +
                                    (why ? why : "unknown reason") +
                                    "; install the Debian package " + package);
  }
  soname_ = soname;
  package_ = package;
  return true;
}

void* RuntimeLibrary::FindAddress(const char* name, std::string* error) const {
  if (!handle_) {
    ReportFailure(error, std::string("cannot find ") + name + ": its library is not loaded");
    return nullptr;
  }
  dlerror();
  void* address = dlsym(handle_, name);
  if (!address) {
    ReportFailure(error,
                  std::string("cannot find ") + name + " in " + soname_ +
                      ": the library is too old; install a newer one from the Debian package " +
                      package_);
  }
  return address;
}

}  // namespace platform
