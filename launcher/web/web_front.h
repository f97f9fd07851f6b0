// The web side's door: it accepts the connections itself and hands each to
// libmicrohttpd only once the request's line and headers are in and within
// the limit, so that the library never parses a request past it.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "web/microhttpd_functions.h"

namespace launcher {

class WebFront {
 public:
  WebFront() = default;
  ~WebFront() { Stop(); }
  WebFront(const WebFront&) = delete;
  WebFront& operator=(const WebFront&) = delete;

  // Takes over the listening socket (closing it on failure too) and starts
  // the door's thread, which hands connections to daemon. The connections
  // at the door and the library's together are at most WEB_MAX_CONNECTIONS.
  // False with why.
  bool Start(int listenSocket, MHD_Daemon* daemon, std::string* error);
  // Ends the thread, then closes the listener and every connection still at
  // the door. Idempotent.
  void Stop();

 private:
  void Run();

  int listener_ = -1;
  MHD_Daemon* daemon_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace launcher
