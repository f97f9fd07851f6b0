// A request's line as the client sent it: its state from the line to its
// end, the length the limits measure, and the answer to a line past them.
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
  bool started = false;         // its headers have been to the handler
  bool holdsPlace = false;      // one of the WEB_MAX_CLIENTS places is this request's
  bool bodyTooLarge = false;
};

// The library's MHD_OPTION_URI_LOG_CALLBACK, called with the target as sent
// before the library parses its query: the request's new RequestState (the
// context every later call of the request's handler gets), or nullptr when
// there is no memory for one.
void* OnRequestLine(void* cls, const char* target, MHD_Connection* connection);

// The one line of why a request line past WEB_MAX_HEADER_BYTES is refused.
std::string RequestLineTooLong();
// The one line of why a request line and headers past it are refused.
std::string RequestHeadTooLarge();

// The whole answer (414 or 431) with its line of why, as the server writes
// its replies, ending the connection.
std::string RefusalAnswer(int status, const std::string& why);

}  // namespace launcher
