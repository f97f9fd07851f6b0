// libmicrohttpd's functions, found in the library when the web side starts:
// a run without --http never loads it, nor GnuTLS and the rest it pulls in.
#pragma once

#include <microhttpd.h>

#include <string>

namespace launcher {

inline constexpr char MICROHTTPD_SONAME[] = "libmicrohttpd.so.12";
inline constexpr char MICROHTTPD_PACKAGE[] = "libmicrohttpd12";

// Each member is the library's MHD_ function of the same name.
struct MicrohttpdFunctions {
  decltype(&::MHD_start_daemon) start_daemon = nullptr;  // variadic, as declared
  decltype(&::MHD_stop_daemon) stop_daemon = nullptr;
  decltype(&::MHD_create_response_from_buffer) create_response_from_buffer = nullptr;
  decltype(&::MHD_create_response_from_callback) create_response_from_callback = nullptr;
  decltype(&::MHD_add_response_header) add_response_header = nullptr;
  decltype(&::MHD_queue_response) queue_response = nullptr;
  decltype(&::MHD_destroy_response) destroy_response = nullptr;
  decltype(&::MHD_get_connection_values) get_connection_values = nullptr;
  decltype(&::MHD_lookup_connection_value) lookup_connection_value = nullptr;
  decltype(&::MHD_add_connection) add_connection = nullptr;
  decltype(&::MHD_get_daemon_info) get_daemon_info = nullptr;  // variadic, as declared
  decltype(&::MHD_create_post_processor) create_post_processor = nullptr;
  decltype(&::MHD_post_process) post_process = nullptr;
  decltype(&::MHD_destroy_post_processor) destroy_post_processor = nullptr;
};

// Opens the library and finds every function, once for the whole process;
// later calls (from any thread) give the first one's answer. False with a
// line naming the library, the cause and the Debian package to install.
bool LoadMicrohttpd(std::string* error);

// The functions; call only after LoadMicrohttpd succeeded.
const MicrohttpdFunctions& Mhd();

}  // namespace launcher
