// The web side's door: connections accepted here and held until the
// request's line and headers are in, then handed to libmicrohttpd, or
// answered 414 or 431 here when they are past the limit.
#include "web/web_front.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <new>
#include <string_view>
#include <system_error>
#include <vector>

#include <platform_seams.h>
#include <report_failure.h>

#include "base/resource_limits.h"
#include "base/thread_name.h"
#include "web/request_line.h"
#include "web/web_server.h"

namespace launcher {
namespace {

using Clock = std::chrono::steady_clock;

// How long one wait of the door lasts before it looks at the stop again.
constexpr int DOOR_WAIT_SLICE_MS = 100;
// What a refused client still sends after its 414 is read and dropped for
// this long at most: closing with it unread would reset the connection, and
// the client could lose the answer before it read it.
constexpr auto DRAIN_TIME = std::chrono::seconds(2);
// How much of a request the door looks at: the limit twice over, so that
// empty lines before the request line (HTTP allows them, the library skips
// them) leave room for a whole head at the limit.
constexpr std::size_t WINDOW_BYTES = 2 * WEB_MAX_HEADER_BYTES + 1;

// A connection at the door.
struct Waiting {
  int fd = -1;
  sockaddr_storage address{};
  socklen_t length = 0;
  std::size_t seen = 0;          // bytes of its request there when last looked at
  Clock::time_point quietUntil;  // past this with nothing new, it is closed
  bool refused = false;          // answered 414: what it still sends is dropped
};

enum class Next { WAIT, HAND_OVER, LINE_TOO_LONG, HEAD_TOO_LARGE, CLOSE };

// Poll wakes the door for this connection only once more than bytes are
// in, not again for the same incomplete line.
void WakeAfter(int fd, std::size_t bytes) {
  const int lowWater = static_cast<int>(bytes + 1);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &lowWater, sizeof lowWater);
}

// Whether the line of bytes from from to end (its '\n') is empty.
bool IsEmptyLine(std::string_view bytes, std::size_t from, std::size_t end) {
  return end == from || (end == from + 1 && bytes[from] == '\r');
}

// What the request's first bytes say. Its line is the first line that is
// not empty; its head runs from there to the first empty line after it,
// and both are measured as sent against WEB_MAX_HEADER_BYTES. A line with
// no HTTP version goes to the library at once, which refuses it itself
// (such a client sends no headers to wait for).
Next Judge(std::string_view bytes, bool windowFull) {
  constexpr auto npos = std::string_view::npos;
  std::size_t start = 0;
  std::size_t end = bytes.find('\n');
  while (end != npos && IsEmptyLine(bytes, start, end)) {
    start = end + 1;
    end = bytes.find('\n', start);
  }
  const bool pastLimit = windowFull || bytes.size() - start > WEB_MAX_HEADER_BYTES;
  if (end == npos) {
    return pastLimit ? Next::LINE_TOO_LONG : Next::WAIT;
  }
  if (end + 1 - start > WEB_MAX_HEADER_BYTES) {
    return Next::LINE_TOO_LONG;
  }
  if (bytes.substr(start, end - start).find(" HTTP/") == npos) {
    return Next::HAND_OVER;
  }
  for (std::size_t from = end + 1, next = bytes.find('\n', from); next != npos;
       from = next + 1, next = bytes.find('\n', from)) {
    if (IsEmptyLine(bytes, from, next)) {
      return next + 1 - start <= WEB_MAX_HEADER_BYTES ? Next::HAND_OVER : Next::HEAD_TOO_LARGE;
    }
  }
  return pastLimit ? Next::HEAD_TOO_LARGE : Next::WAIT;
}

Next Look(Waiting& waiting, std::vector<char>& window, short events, Clock::time_point now) {
  const bool closedByClient = (events & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  if (waiting.refused) {
    char dropped[4096];
    const ssize_t count = ::recv(waiting.fd, dropped, sizeof dropped, 0);
    if (count > 0 || (count < 0 && (errno == EAGAIN || errno == EINTR) && !closedByClient)) {
      return Next::WAIT;
    }
    return Next::CLOSE;
  }
  const ssize_t count = ::recv(waiting.fd, window.data(), window.size(), MSG_PEEK);
  if (count <= 0) {
    return count < 0 && (errno == EAGAIN || errno == EINTR) && !closedByClient ? Next::WAIT
                                                                               : Next::CLOSE;
  }
  const auto bytes = static_cast<std::size_t>(count);
  const Next next = Judge({window.data(), bytes}, bytes == window.size());
  if (next != Next::WAIT) {
    return next;
  }
  if (bytes == waiting.seen) {
    // Nothing new: the client has ended its side with half a line.
    return closedByClient ? Next::CLOSE : Next::WAIT;
  }
  waiting.seen = bytes;
  waiting.quietUntil = now + std::chrono::seconds(WEB_IDLE_TIMEOUT_S);
  WakeAfter(waiting.fd, bytes);
  return Next::WAIT;
}

// A fresh connection's socket takes the short answer whole.
void Refuse(Waiting& waiting, Next why, Clock::time_point now) {
  const std::string answer = why == Next::LINE_TOO_LONG ? RefusalAnswer(414, RequestLineTooLong())
                                                        : RefusalAnswer(431, RequestHeadTooLarge());
  ::send(waiting.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
  ::shutdown(waiting.fd, SHUT_WR);
  WakeAfter(waiting.fd, 0);
  waiting.refused = true;
  waiting.quietUntil = now + DRAIN_TIME;
}

// Every connection waiting to be accepted; past WEB_MAX_CONNECTIONS (with
// the library's) closed at once, as the library does. False when no
// descriptor or memory could be had: the listener then rests a slice.
bool Accept(int listener, MHD_Daemon* daemon, std::vector<Waiting>& waiting,
            Clock::time_point now) {
  for (;;) {
    Waiting one;
    one.length = sizeof one.address;
    one.fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&one.address), &one.length,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (one.fd < 0) {
      return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED;
    }
    // The library's own count, with the connections it is still closing:
    // only this thread adds to it.
    const MHD_DaemonInfo* library =
        Mhd().get_daemon_info(daemon, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
    if (!library || waiting.size() + library->num_connections >= WEB_MAX_CONNECTIONS) {
      ::close(one.fd);
      continue;
    }
    one.quietUntil = now + std::chrono::seconds(WEB_IDLE_TIMEOUT_S);
    try {
      waiting.push_back(one);
    } catch (const std::bad_alloc&) {
      ::close(one.fd);
      return false;
    }
  }
}

}  // namespace

bool WebFront::Start(int listenSocket, MHD_Daemon* daemon, std::string* error) {
  listener_ = listenSocket;
  daemon_ = daemon;
  ::fcntl(listener_, F_SETFL, ::fcntl(listener_, F_GETFL) | O_NONBLOCK);
  // The library's connection threads are made by this one and take its
  // host class: below the tool's, as the library's own would be.
  try {
    thread_ = std::thread([this] {
      platform::ScheduleBelowTheTool();
      Run();
    });
  } catch (const std::system_error& failure) {
    ::close(listener_);
    listener_ = -1;
    return platform::ReportFailure(
        error, "--http: cannot start the web server's door: " + ExplainResourceFailure(failure));
  }
  return true;
}

void WebFront::Stop() {
  stopping_.store(true);
  if (thread_.joinable()) {
    thread_.join();
  }
  if (listener_ >= 0) {
    ::close(listener_);
    listener_ = -1;
  }
}

// One poll over the listener and every connection at the door, a slice at
// a time; a connection whose head is in goes to the library, which closes
// it whatever it answers.
void WebFront::Run() {
  NameThisThread(THREAD_NAME_WEB_FRONT);
  std::vector<Waiting> waiting;
  std::vector<pollfd> polled;
  std::vector<char> window(WINDOW_BYTES);
  bool listening = true;
  while (!stopping_.load()) {
    polled.assign(1, pollfd{listening ? listener_ : -1, POLLIN, 0});
    for (const Waiting& one : waiting) {
      polled.push_back(pollfd{one.fd, POLLIN | POLLRDHUP, 0});
    }
    ::poll(polled.data(), polled.size(), DOOR_WAIT_SLICE_MS);
    const auto now = Clock::now();
    for (std::size_t i = waiting.size(); i-- > 0;) {
      Waiting& one = waiting[i];
      const short events = polled[i + 1].revents;
      Next next = events ? Look(one, window, events, now) : Next::WAIT;
      if (next == Next::LINE_TOO_LONG || next == Next::HEAD_TOO_LARGE) {
        Refuse(one, next, now);
        next = Next::WAIT;
      }
      if (next == Next::WAIT && now >= one.quietUntil) {
        next = Next::CLOSE;
      }
      if (next == Next::WAIT) {
        continue;
      }
      if (next == Next::HAND_OVER) {
        WakeAfter(one.fd, 0);
        Mhd().add_connection(daemon_, one.fd, reinterpret_cast<const sockaddr*>(&one.address),
                             one.length);
      } else {
        ::close(one.fd);
      }
      waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
    }
    listening = (polled[0].revents & POLLIN) == 0 || Accept(listener_, daemon_, waiting, now);
  }
  for (const Waiting& one : waiting) {
    ::close(one.fd);
  }
}

}  // namespace launcher
