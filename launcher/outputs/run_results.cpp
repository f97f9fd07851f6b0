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
