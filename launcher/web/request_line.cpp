// A request's line as the client sent it: its state, its length, and the
// answer to a line past the limit.
#include "web/request_line.h"

#include <cstring>
#include <new>

#include "web/web_server.h"

namespace launcher {

void* OnRequestLine(void*, const char* target, MHD_Connection*) {
  auto* state = new (std::nothrow) RequestState;
  if (state) {
    state->targetBytes = target ? std::strlen(target) : 0;
  }
  return state;
}

std::string RequestLineTooLong() {
  return "the request's line (its path and query) is longer than " +
         std::to_string(WEB_MAX_HEADER_BYTES) + " bytes";
}

std::string RequestHeadTooLarge() {
  return "the request's headers are larger than " + std::to_string(WEB_MAX_HEADER_BYTES) + " bytes";
}

std::string RefusalAnswer(int status, const std::string& line) {
  const std::string why = line + "\n";
  return std::string(status == 414 ? "HTTP/1.1 414 URI Too Long\r\n"
                                   : "HTTP/1.1 431 Request Header Fields Too Large\r\n") +
         "Connection: close\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "Cache-Control: no-store\r\n"
         "X-Content-Type-Options: nosniff\r\n"
         "Content-Length: " +
         std::to_string(why.size()) + "\r\n\r\n" + why;
}

}  // namespace launcher
