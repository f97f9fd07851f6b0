// The checks a run made, and the words and times its verdicts print.
#include "outputs/run_results.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "outputs/shown_source.h"

namespace launcher {

void RunResults::SetLine(int line) {
  std::lock_guard lock(mutex_);
  line_ = line;
}

int RunResults::Line() const {
  std::lock_guard lock(mutex_);
  return line_;
}

void RunResults::Add(CheckResult result) {
  std::lock_guard lock(mutex_);
  if (result.line == 0) {
    result.line = line_;
  }
  checks_.push_back(std::move(result));
}

std::vector<CheckResult> RunResults::All() const {
  std::lock_guard lock(mutex_);
  return checks_;
}

namespace {

// The length of the UTF-8 character that starts at text[at], or 0 when the
// bytes there are not one (a stray continuation, a short or overlong form).
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
  if (length == 0 || at + length > text.size() || (length == 2 && lead < 0xC2) ||
      (length == 4 && lead > 0xF4)) {
    return 0;
  }
  for (std::size_t next = 1; next < length; ++next) {
    if ((static_cast<unsigned char>(text[at + next]) >> 6) != 0x2) {
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string WithValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = Utf8Length(text, at);
    if (length == 0) {
      out += '?';
      ++at;
      continue;
    }
    out.append(text.substr(at, length));
    at += length;
  }
  return out;
}

std::string FormatUtcTime(std::int64_t unixNs) {
  const std::time_t seconds = static_cast<std::time_t>(unixNs / 1'000'000'000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[40];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + length, sizeof text - length, ".%03dZ",
                static_cast<int>(unixNs / 1'000'000 % 1000));
  return text;
}

std::int64_t UnixNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string ShownCommandLine(const std::vector<std::string>& arguments) {
  std::string line = "csi_app";
  for (const std::string& argument : arguments) {
    const std::string shown = SourceWithPasswordHidden(argument);
    line += ' ';
    if (!shown.empty() &&
        shown.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                "-_=:/.,+@%*") == std::string::npos) {
      line += shown;
      continue;
    }
    line += '\'';
    for (const char c : shown) {
      line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    line += '\'';
  }
  return line;
}

}  // namespace launcher
