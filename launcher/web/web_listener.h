// The web server's listening socket: bound before anything else starts, so
// that a port in use or an address that is not this machine's is a launcher
// error, not a failure found after the viewer is up.
#pragma once

#include <string>

namespace launcher {

class WebListener {
 public:
  WebListener() = default;
  ~WebListener();
  WebListener(const WebListener&) = delete;
  WebListener& operator=(const WebListener&) = delete;

  // Binds address (a numeric IPv4 or IPv6 address, the latter with or
  // without brackets) and port (0 picks a free one) and listens. False with
  // a line naming --http and the cause when it cannot.
  bool Bind(const std::string& address, int port, std::string* error);

  bool Bound() const { return fd_ >= 0; }
  // Hands the socket over: the caller closes it from then on.
  int Release();
  int Port() const { return port_; }
  // "http://127.0.0.1:8080/", "http://[::1]:8080/": one a browser on this
  // machine can open, so for 0.0.0.0 and :: the loopback address.
  std::string Url() const { return url_; }
  // The address bound, as numbers without brackets: "127.0.0.1", "::".
  std::string Address() const { return address_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::string url_;
  std::string address_;
};

}  // namespace launcher
