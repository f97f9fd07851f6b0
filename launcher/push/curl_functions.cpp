// libcurl's functions, found in the library when a run first pushes.
#include "push/curl_functions.h"

#include <runtime_library.h>

namespace launcher {
namespace {

// Loads libcurl on the first call and keeps the outcome, success or failure, in a function-local
// static: threads that call at once wait for one load, and LoadCurl and Curl read the same result
// from then on. A load that reported failure is not tried again.
const platform::LoadedFunctions<CurlFunctions>& Loaded() {
  static const auto loaded = platform::LoadFunctions<CurlFunctions>(
      CURL_SONAME, CURL_PACKAGE, [](platform::FunctionFinder& find, CurlFunctions& f) {
        find("curl_easy_init", f.easy_init);
        find("curl_easy_setopt", f.easy_setopt);
        find("curl_easy_perform", f.easy_perform);
        find("curl_easy_getinfo", f.easy_getinfo);
        find("curl_easy_strerror", f.easy_strerror);
        find("curl_easy_cleanup", f.easy_cleanup);
        find("curl_slist_append", f.slist_append);
        find("curl_slist_free_all", f.slist_free_all);
      });
  return loaded;
}

}  // namespace

bool LoadCurl(std::string* error) { return platform::SayWhetherLoaded(Loaded(), error); }

const CurlFunctions& Curl() { return Loaded().functions; }

}  // namespace launcher
