// libmicrohttpd's functions, found in the library when the web side starts.
#include "web/microhttpd_functions.h"

#include <runtime_library.h>

namespace launcher {
namespace {

struct LoadedMicrohttpd {
  MicrohttpdFunctions functions;
  bool loaded = false;
  std::string error;
};

LoadedMicrohttpd Open() {
  LoadedMicrohttpd result;
  platform::RuntimeLibrary library;  // the library stays loaded after it goes
  if (!library.Open(MICROHTTPD_SONAME, MICROHTTPD_PACKAGE, &result.error)) {
    return result;
  }
  MicrohttpdFunctions& f = result.functions;
  bool found = true;
  auto find = [&](const char* name, auto*& function) {
    found = found && library.Find(name, function, &result.error);
  };
  find("MHD_start_daemon", f.start_daemon);
  find("MHD_stop_daemon", f.stop_daemon);
  find("MHD_create_response_from_buffer", f.create_response_from_buffer);
  find("MHD_create_response_from_callback", f.create_response_from_callback);
  find("MHD_add_response_header", f.add_response_header);
  find("MHD_queue_response", f.queue_response);
  find("MHD_destroy_response", f.destroy_response);
  find("MHD_get_connection_values", f.get_connection_values);
  find("MHD_lookup_connection_value", f.lookup_connection_value);
  find("MHD_create_post_processor", f.create_post_processor);
  find("MHD_post_process", f.post_process);
  find("MHD_destroy_post_processor", f.destroy_post_processor);
  if (!found) {
    result.error += std::string(" (the Debian package ") + MICROHTTPD_PACKAGE + ")";
    return result;
  }
  result.loaded = true;
  return result;
}

// A function-local static: the first caller opens the library, any other
// waits for it, and every one after reads the finished table.
const LoadedMicrohttpd& Loaded() {
  static const LoadedMicrohttpd loaded = Open();
  return loaded;
}

}  // namespace

bool LoadMicrohttpd(std::string* error) {
  const LoadedMicrohttpd& loaded = Loaded();
  if (!loaded.loaded && error) {
    *error = loaded.error;
  }
  return loaded.loaded;
}

const MicrohttpdFunctions& Mhd() { return Loaded().functions; }

}  // namespace launcher
