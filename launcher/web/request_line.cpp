// A request's line as the client sent it, seen before libmicrohttpd parses
// its query; a line past the limit answered 414 there and then.
#include "web/request_line.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <string>

#include "web/web_server.h"

namespace launcher {
namespace {

// The shortest request line around a target: a one-letter method, the two
// spaces, "HTTP/1.1" and the line's end.
constexpr std::size_t SHORTEST_LINE_BESIDES_TARGET = 1 + 1 + 1 + 8 + 2;

// The whole answer, as the library would write the same reply: the
// connection ends with it.
std::string Answer414() {
  const std::string why = RequestLineTooLong() + "\n";
  return "HTTP/1.1 414 URI Too Long\r\n"
         "Connection: close\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "Cache-Control: no-store\r\n"
         "X-Content-Type-Options: nosniff\r\n"
         "Content-Length: " +
         std::to_string(why.size()) + "\r\n\r\n" + why;
}

// How long one wait for a full socket lasts before the stop is looked at.
constexpr int WRITABLE_WAIT_SLICE_MS = 100;

// The library's sockets do not block: a client that takes nothing (its
// last answer still fills the socket) is waited for up to the idle limit,
// on the connection's own thread, or until the server stops.
void SendAll(int fd, const std::string& bytes, const std::atomic<bool>& stopping) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(WEB_IDLE_TIMEOUT_S);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count > 0) {
      sent += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) {
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || left.count() <= 0 ||
        stopping.load()) {
      return;  // the client is gone or takes nothing, or the server stops: no answer
    }
    pollfd writable{fd, POLLOUT, 0};
    ::poll(&writable, 1, std::min<int>(WRITABLE_WAIT_SLICE_MS, static_cast<int>(left.count())));
  }
}

}  // namespace

std::string RequestLineTooLong() {
  return "the request's line (its path and query) is longer than " +
         std::to_string(WEB_MAX_HEADER_BYTES) + " bytes";
}

// The library turns each query argument into a record of its own, taken
// from the connection's fixed memory, right after this call and before any
// handler runs; a query of many short arguments past the limit can use that
// memory up, and the library then ends the connection without a word. So a
// line past the limit is answered here: on the socket, from the connection's
// own thread, before the library has written anything for this request.
// The sending side is then shut, so that nothing the library writes for the
// request afterwards reaches the client, and the library closes the
// connection as it would any whose client went away.
void* OnRequestLine(void* cls, const char* target, MHD_Connection* connection) {
  auto* state = new (std::nothrow) RequestState;
  if (!state) {
    return nullptr;
  }
  state->targetBytes = target ? std::strlen(target) : 0;
  if (state->targetBytes + SHORTEST_LINE_BESIDES_TARGET <= WEB_MAX_HEADER_BYTES) {
    return state;
  }
  state->answered = true;
  const MHD_ConnectionInfo* info =
      Mhd().get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (info) {
    try {
      SendAll(info->connect_fd, Answer414(), *static_cast<const std::atomic<bool>*>(cls));
    } catch (const std::bad_alloc&) {
      // No memory for the answer: the connection ends without it.
    }
    ::shutdown(info->connect_fd, SHUT_WR);
  }
  return state;
}

}  // namespace launcher
