// Who the web server answers: the Host names a request may give (this
// machine's, so that a page of another site whose name was made to point
// here cannot read or drive the viewer) and the token control needs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// Host header values a request may carry, each "name:PORT" in lower case
// (an IPv6 address in brackets); with port 80 also without it.
struct WebHosts {
  std::vector<std::string> allowed;
  std::string shown;  // the allowed names for the 421 line, a few of them
};

// For a server bound to address (numeric, without brackets) and port: the
// address itself, or for 0.0.0.0 and :: every address of this machine in
// that family, and `localhost` and the machine's own name.
WebHosts AllowedWebHosts(const std::string& address, int port);

// True when host (the Host header, as sent) is one of hosts.
bool WebHostAllowed(const WebHosts& hosts, std::string_view host);
// Empty when host is allowed, else the one line of the 421 answer.
std::string WebHostRefusal(const WebHosts& hosts, const std::string& host);

// True for 127.0.0.0/8 and ::1.
bool IsLoopbackAddress(const std::string& address);
// True for 0.0.0.0 and ::.
bool IsEveryAddress(const std::string& address);

// The token from path: its first line, at least WEB_TOKEN_MIN_CHARACTERS
// printable characters. False with a line naming --http-token and why.
bool ReadWebToken(const std::string& path, std::string* token, std::string* error);
// A new token of 32 random bytes in hex; false with why when the system
// gives no random bytes.
bool MakeWebToken(std::string* token, std::string* error);
// Whether a request's Authorization header ("Bearer TOKEN") or cookie
// header (csi_app_token=TOKEN) carries token; in time that does not depend
// on where a wrong guess differs.
bool WebTokenGiven(const std::string& token, std::string_view authorization,
                   std::string_view cookies);

inline constexpr std::size_t WEB_TOKEN_MIN_CHARACTERS = 16;
inline constexpr const char* WEB_TOKEN_COOKIE = "csi_app_token";

}  // namespace launcher
