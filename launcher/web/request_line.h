// A request's line as the client sent it, seen before libmicrohttpd parses
// its query: the length the limits measure, and a line past the limit
// answered 414 there and then.
#pragma once

#include <cstddef>
#include <string>

#include "web/microhttpd_functions.h"
#include "web/web_routes.h"

namespace launcher {

// One request's state, from its line to its end. Made when the line is in,
// so that its length as sent is known before the library decodes it.
struct RequestState {
  WebRequest request;
  std::size_t targetBytes = 0;  // the path and query as sent, before any decoding
  bool answered = false;        // refused at its line: the answer is out, nothing more
  bool started = false;         // its headers have been to the handler
  bool holdsPlace = false;      // one of the WEB_MAX_CLIENTS places is this request's
  bool bodyTooLarge = false;
};

// The library's MHD_OPTION_URI_LOG_CALLBACK, cls the server's stopping flag
// (a const std::atomic<bool>): the request's new RequestState (the context
// every later call of the request's handler gets), or nullptr when there is
// no memory for one. A target so long that the request line must be past
// WEB_MAX_HEADER_BYTES is answered 414 here, on the socket, and the state
// says so.
void* OnRequestLine(void* cls, const char* target, MHD_Connection* connection);

// The one line of why a request line past WEB_MAX_HEADER_BYTES is refused.
std::string RequestLineTooLong();

}  // namespace launcher
