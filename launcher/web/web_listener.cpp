// The web server's listening socket, bound at start-up.
#include "web/web_listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <report_failure.h>

namespace launcher {
namespace {

// Enough for the most clients at once and a burst behind them; the server
// refuses the rest itself.
constexpr int LISTEN_BACKLOG = 32;

// Makes the web server's listening socket from a numeric address and a port, and holds it until
// another owner takes it. Bind strips any brackets, parses the address, then creates, binds and
// listens, and afterwards asks the system which address and port it really got. The members change
// only once all of that has succeeded, so a failed Bind leaves the object as it was. The
// destructor closes the socket unless Release has handed it over.
std::string WithoutBrackets(const std::string& address) {
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
    return address.substr(1, address.size() - 2);
  }
  return address;
}

}  // namespace

WebListener::~WebListener() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

int WebListener::Release() {
  const int fd = fd_;
  // With -1 left behind, Bound turns false and the destructor does not close a descriptor the
  // caller now owns; a second Release returns -1.
  fd_ = -1;
  return fd;
}

bool WebListener::Bind(const std::string& address, int port, std::string* error) {
  const std::string host = WithoutBrackets(address);
  const std::string option = "--http=" + address + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Numbers only: a name would need a resolver at start-up, and could name
  // more than one machine.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int code = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); code != 0) {
    return platform::ReportFailure(error, option + ": '" + address +
                                              "' is not a numeric IPv4 or IPv6 address (" +
                                              ::gai_strerror(code) + ")");
  }
  struct Freed {
    addrinfo* list;
    ~Freed() { ::freeaddrinfo(list); }
  } freed{found};

  const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return platform::ReportFailure(error,
                                   option + ": cannot make a socket: " + std::strerror(errno));
  }
  const int yes = 1;
  // A viewer restarted at once may take its port back from the last run's
  // closing connections.
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (found->ai_family == AF_INET6) {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
  }
  if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0) {
    const int cause = errno;
    ::close(fd);
    if (cause == EADDRINUSE) {
      return platform::ReportFailure(
          error, option + ": port " + service + " is in use; choose another, or 0 for a free one");
    }
    if (cause == EADDRNOTAVAIL) {
      return platform::ReportFailure(
          error, option + ": " + address + " is not an address of this machine");
    }
    return platform::ReportFailure(error, option + ": cannot bind: " + std::strerror(cause));
  }
  if (::listen(fd, LISTEN_BACKLOG) != 0) {
    const int cause = errno;
    ::close(fd);
    return platform::ReportFailure(error, option + ": cannot listen: " + std::strerror(cause));
  }
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  char text[INET6_ADDRSTRLEN] = {};
  if (bound.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&bound);
    port_ = ntohs(in6->sin6_port);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    address_ = text;
    url_ = std::string("http://[") + (IN6_IS_ADDR_UNSPECIFIED(&in6->sin6_addr) ? "::1" : text) +
           "]:" + std::to_string(port_) + "/";
  } else {
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(&bound);
    port_ = ntohs(in4->sin_port);
    ::inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text);
    address_ = text;
    url_ = std::string("http://") + (in4->sin_addr.s_addr == INADDR_ANY ? "127.0.0.1" : text) +
           ":" + std::to_string(port_) + "/";
  }
  fd_ = fd;
  return true;
}

}  // namespace launcher
