// The web server's Host names and control token.
#include "web/web_access.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <report_failure.h>

namespace launcher {
namespace {

// A token file holds one line; more than this is not a token.
constexpr std::size_t WEB_TOKEN_MAX_BYTES = 4096;
// MakeWebToken writes each byte as two hex digits, so 32 bytes give a token of 64 characters, well
// past WEB_TOKEN_MIN_CHARACTERS.
constexpr std::size_t WEB_TOKEN_RANDOM_BYTES = 32;

std::string Lower(std::string_view text) {
  std::string lower(text);
  // std::tolower is defined only for unsigned char values and EOF, so the lambda takes unsigned
  // char: a Host header may hold bytes above 0x7f.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char each) { return static_cast<char>(std::tolower(each)); });
  return lower;
}

// Every address of this machine in family, as text.
std::vector<std::string> MachineAddresses(int family) {
  std::vector<std::string> addresses;
  ifaddrs* list = nullptr;
  // On failure the list is empty, and AllowedWebHosts still adds localhost and the machine's name.
  if (::getifaddrs(&list) != 0) {
    return addresses;
  }
  for (const ifaddrs* each = list; each; each = each->ifa_next) {
    // An interface may carry no address at all, so the null test has to come before the family is
    // read.
    if (!each->ifa_addr || each->ifa_addr->sa_family != family) {
      continue;
    }
    char text[INET6_ADDRSTRLEN] = {};
    const void* bytes = family == AF_INET6
                            ? static_cast<const void*>(
                                  &reinterpret_cast<const sockaddr_in6*>(each->ifa_addr)->sin6_addr)
                            : static_cast<const void*>(
                                  &reinterpret_cast<const sockaddr_in*>(each->ifa_addr)->sin_addr);
    if (::inet_ntop(family, bytes, text, sizeof text)) {
      addresses.emplace_back(text);
    }
  }
  ::freeifaddrs(list);
  return addresses;
}

// The same characters in time that does not depend on where they differ.
bool SameSecret(std::string_view expected, std::string_view given) {
  // A difference in length is noted first and stays, since the loop only ORs bits in. Without it
  // "abcd" would pass for "abc", because the loop ends with expected.
  unsigned char difference = expected.size() == given.size() ? 0 : 1;
  for (std::size_t index = 0; index < expected.size(); ++index) {
    // Runs once per expected character whatever was given; past the end of given it compares with
    // 0 instead of reading on.
    difference |=
        static_cast<unsigned char>(expected[index] ^ (index < given.size() ? given[index] : 0));
  }
  return difference == 0;
}

std::string_view Trimmed(std::string_view text) {
  // Only the view shrinks; the result still points into the caller's characters, which must
  // outlive it.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

bool IsLoopbackAddress(const std::string& address) {
  in_addr v4{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  return ::inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool IsEveryAddress(const std::string& address) {
  in_addr v4{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    return v4.s_addr == INADDR_ANY;
  }
  in6_addr v6{};
  return ::inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_UNSPECIFIED(&v6);
}

WebHosts AllowedWebHosts(const std::string& address, int port) {
  // The address is numeric, so a colon can only mean IPv6.
  const bool v6 = address.find(':') != std::string::npos;
  std::vector<std::string> names;
  if (IsEveryAddress(address)) {
    names = MachineAddresses(v6 ? AF_INET6 : AF_INET);
  } else {
    names.push_back(address);
  }
  for (std::string& name : names) {
    // Brackets keep the address's own colons apart from the port's: "::1" with port 8080 is
    // allowed as "[::1]:8080".
    if (name.find(':') != std::string::npos) {
      name = "[" + name + "]";
    }
  }
  names.emplace_back("localhost");
  char machine[256] = {};
  // One byte is held back so that the zeroed array still ends the string if the name is cut short.
  if (::gethostname(machine, sizeof machine - 1) == 0 && machine[0] != '\0') {
    names.emplace_back(machine);
  }
  WebHosts hosts;
  const std::string suffix = ":" + std::to_string(port);
  for (const std::string& name : names) {
    hosts.allowed.push_back(Lower(name) + suffix);
    if (port == 80) {
      hosts.allowed.push_back(Lower(name));  // a browser leaves the default port out
    }
    // The length is tested before a name is added, so the text may run past 120 by one name. Only
    // the shown text is cut; allowed gets every name.
    if (hosts.shown.size() < 120) {
      hosts.shown += (hosts.shown.empty() ? "" : ", ") + name + suffix;
    }
  }
  return hosts;
}

bool WebHostAllowed(const WebHosts& hosts, std::string_view host) {
  std::string name = Lower(host);
  // Covers a host sent without a port, such as "localhost."; the dot before a port is handled
  // next.
  if (!name.empty() && name.back() == '.') {
    name.pop_back();
  }
  // "localhost.:8080" names the same machine as "localhost:8080".
  if (const auto colon = name.rfind(':');
      colon != std::string::npos && colon > 0 && name[colon - 1] == '.') {
    name.erase(colon - 1, 1);
  }
  return std::find(hosts.allowed.begin(), hosts.allowed.end(), name) != hosts.allowed.end();
}

std::string WebHostRefusal(const WebHosts& hosts, const std::string& host) {
  if (WebHostAllowed(hosts, host)) {
    return "";
  }
  return (host.empty() ? std::string("the request names no host")
                       : "the request's host '" + host.substr(0, 200) + "' is not this viewer") +
         "; it answers as " + hosts.shown;
}

bool ReadWebToken(const std::string& path, std::string* token, std::string* error) {
  const std::string what = "--http-token=" + path;
  // O_NONBLOCK keeps the open from hanging when the path is a FIFO with no writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return platform::ReportFailure(error, what + ": cannot open: " + std::strerror(errno));
  }
  // One byte more than the limit, so that a file that is too long shows as got >
  // WEB_TOKEN_MAX_BYTES without being read whole.
  std::string text(WEB_TOKEN_MAX_BYTES + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t read = ::read(fd, text.data() + got, text.size() - got);
    if (read < 0 && errno == EINTR) {
      continue;
    }
    if (read < 0) {
      // Saved because close may overwrite errno before the message is built.
      const int cause = errno;
      ::close(fd);
      return platform::ReportFailure(error, what + ": cannot read: " + std::strerror(cause));
    }
    if (read == 0) {
      break;
    }
    got += static_cast<std::size_t>(read);
  }
  ::close(fd);
  text.resize(got);
  const std::string_view line =
      Trimmed(std::string_view(text).substr(0, text.find_first_of("\r\n")));
  // Spaces at the ends are trimmed by now, so one found here is inside the token and refuses it.
  // An empty line passes this test and is refused by its length.
  const bool printable = std::all_of(line.begin(), line.end(),
                                     [](unsigned char each) { return each > 0x20 && each < 0x7f; });
  if (got > WEB_TOKEN_MAX_BYTES || !printable || line.size() < WEB_TOKEN_MIN_CHARACTERS) {
    return platform::ReportFailure(
        error, what + ": expected one line of at least " +
                   std::to_string(WEB_TOKEN_MIN_CHARACTERS) +
                   " printable characters without spaces (e.g. from: head -c 32 /dev/urandom | "
                   "xxd -p -c 64)");
  }
  *token = line;
  return true;
}

bool MakeWebToken(std::string* token, std::string* error) {
  unsigned char bytes[WEB_TOKEN_RANDOM_BYTES];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop goes on
    // from got until the array is full.
    const ssize_t read = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (read < 0 && errno == EINTR) {
      continue;
    }
    if (read < 0) {
      return platform::ReportFailure(error, std::string("--http: cannot make a control token: ") +
                                                std::strerror(errno) +
                                                "; give one with --http-token=FILE");
    }
    got += static_cast<std::size_t>(read);
  }
  static constexpr char DIGITS[] = "0123456789abcdef";
  token->clear();
  for (const unsigned char each : bytes) {
    token->push_back(DIGITS[each >> 4]);
    token->push_back(DIGITS[each & 15]);
  }
  return true;
}

// Either place is enough, and a wrong Authorization header does not rule out a right cookie. The
// token must not be empty, as an empty one equals an empty cookie value.
bool WebTokenGiven(const std::string& token, std::string_view authorization,
                   std::string_view cookies) {
  bool given = false;
  constexpr std::string_view BEARER = "Bearer ";
  // The scheme's name matches in any case, while the token after it must match exactly.
  if (authorization.size() > BEARER.size() &&
      Lower(authorization.substr(0, BEARER.size())) == "bearer ") {
    given = SameSecret(token, Trimmed(authorization.substr(BEARER.size())));
  }
  // Cookie: a=1; csi_app_token=...; b=2
  while (!cookies.empty()) {
    // The last pair has no ';', so npos is brought down to the length of what is left.
    const std::size_t end = std::min(cookies.find(';'), cookies.size());
    const std::string_view pair = Trimmed(cookies.substr(0, end));
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == WEB_TOKEN_COOKIE) {
      // SameSecret stands first so that it runs even after a match; with several cookies of this
      // name, one right value is enough.
      given = SameSecret(token, pair.substr(equals + 1)) || given;
    }
    // Steps over the ';' too, but never past the end: for a final "a=1", end is 3 and min(4, 3)
    // removes just the 3 characters left, which ends the loop.
    cookies.remove_prefix(std::min(end + 1, cookies.size()));
  }
  return given;
}

}  // namespace launcher
