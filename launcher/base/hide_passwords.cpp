// Passwords in sources hidden before they are shown.
#include "base/hide_passwords.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace launcher {
namespace {

constexpr std::string_view MASK = "***";

// Where a URL's authority (user:password@host:port) ends: a path, a query,
// a fragment, or the end of the word it stands in.
constexpr std::string_view AUTHORITY_END = "/?#\"' \t\r\n!,;";

// GStreamer properties that hold a password.
constexpr std::array<std::string_view, 2> PASSWORD_PROPERTIES = {"user-pw=", "proxy-pw="};

bool StartsWord(std::string_view text, std::size_t at) {
  return at == 0 || text[at - 1] == ' ' || text[at - 1] == '\t' || text[at - 1] == '!' ||
         text[at - 1] == '"' || text[at - 1] == '\'';
}

// The value of a property from at: quoted up to its quote, else to the
// next space.
std::size_t ValueEnd(std::string_view text, std::size_t at) {
  if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
    const std::size_t close = text.find(text[at], at + 1);
    return close == std::string_view::npos ? text.size() : close + 1;
  }
  const std::size_t end = text.find_first_of(" \t\r\n", at);
  return end == std::string_view::npos ? text.size() : end;
}

// From a URL's "://" at scheme: where its user part's password starts and
// ends, or nothing when it has none.
std::optional<std::pair<std::size_t, std::size_t>> UrlPassword(std::string_view text,
                                                               std::size_t scheme) {
  const std::size_t authority = scheme + 3;
  const std::size_t end = std::min(text.find_first_of(AUTHORITY_END, authority), text.size());
  // The last @ ends the user part: a password may hold an @ of its own.
  const std::size_t user = text.substr(authority, end - authority).rfind('@');
  if (user == std::string_view::npos) {
    return std::nullopt;
  }
  const std::size_t colon = text.find(':', authority);
  if (colon >= authority + user) {
    return std::nullopt;  // a user without a password
  }
  return std::pair{colon + 1, authority + user};
}

}  // namespace

std::string HidePasswords(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;  // text before this is in out
  std::size_t at = 0;
  while (at < text.size()) {
    std::optional<std::pair<std::size_t, std::size_t>> secret;
    if (text.compare(at, 3, "://") == 0) {
      secret = UrlPassword(text, at);
    } else if (StartsWord(text, at)) {
      for (const std::string_view name : PASSWORD_PROPERTIES) {
        if (text.compare(at, name.size(), name) == 0) {
          secret = std::pair{at + name.size(), ValueEnd(text, at + name.size())};
        }
      }
    }
    if (!secret) {
      ++at;
      continue;
    }
    out.append(text.substr(done, secret->first - done));
    out.append(MASK);
    done = secret->second;
    at = std::max(done, at + 1);
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace launcher
