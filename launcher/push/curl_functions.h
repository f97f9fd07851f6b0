// libcurl's functions, found in the library when a run first pushes to a
// Pushgateway: a run without --push never loads it, nor the TLS library
// behind it.
#pragma once

#include <curl/curl.h>

#include <string>

namespace launcher {

inline constexpr char CURL_SONAME[] = "libcurl.so.4";
inline constexpr char CURL_PACKAGE[] = "libcurl4";

// Each member is the library's curl_ function of the same name.
struct CurlFunctions {
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;  // variadic, as declared
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// Opens the library and finds every function, once for the whole process.
// False with a line naming the library, the cause and the Debian package.
bool LoadCurl(std::string* error);

// The functions; call only after LoadCurl succeeded.
const CurlFunctions& Curl();

}  // namespace launcher
