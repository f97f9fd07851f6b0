// libmicrohttpd's functions, found in the library when the web side starts.
#include "web/microhttpd_functions.h"

#include <runtime_library.h>

namespace launcher {
namespace {

// Finds the libmicrohttpd functions at run time and keeps them in one table shared by the whole
// process. LoadMicrohttpd and Mhd both go through the same loader, so whichever is called first
// does the work.
const platform::LoadedFunctions<MicrohttpdFunctions>& Loaded() {
  // A static local is initialized once, and threads that arrive meanwhile wait for it. A failed
  // load is kept as well, so it is not tried again.
  static const auto loaded = platform::LoadFunctions<MicrohttpdFunctions>(
      MICROHTTPD_SONAME, MICROHTTPD_PACKAGE,
      [](platform::FunctionFinder& find, MicrohttpdFunctions& f) {
        // Each name must match the member beside it; a function added to the struct needs its line
        // here too.
        find("MHD_start_daemon", f.start_daemon);
        find("MHD_stop_daemon", f.stop_daemon);
        find("MHD_create_response_from_buffer", f.create_response_from_buffer);
        find("MHD_create_response_from_callback", f.create_response_from_callback);
        find("MHD_add_response_header", f.add_response_header);
        find("MHD_queue_response", f.queue_response);
        find("MHD_destroy_response", f.destroy_response);
        find("MHD_get_connection_values", f.get_connection_values);
        find("MHD_lookup_connection_value", f.lookup_connection_value);
        find("MHD_add_connection", f.add_connection);
        find("MHD_get_daemon_info", f.get_daemon_info);
        find("MHD_create_post_processor", f.create_post_processor);
        find("MHD_post_process", f.post_process);
        find("MHD_destroy_post_processor", f.destroy_post_processor);
      });
  return loaded;
}

}  // namespace

bool LoadMicrohttpd(std::string* error) { return platform::SayWhetherLoaded(Loaded(), error); }

const MicrohttpdFunctions& Mhd() { return Loaded().functions; }

}  // namespace launcher
