// The launcher's lines as JSON objects: the kind from the line's own
// prefix, the fields from its key=value words.
#include "outputs/log_json.h"

#include <charconv>
#include <vector>

#include <nlohmann/json.hpp>

#include "outputs/figure_json.h"
#include "outputs/run_results.h"
#include "outputs/shown_source.h"

namespace launcher {
namespace {

using Json = nlohmann::ordered_json;

bool IsKindWord(std::string_view word) {
  if (word.empty() || word.size() > 32 || word.front() < 'a' || word.front() > 'z') {
    return false;
  }
  for (const char c : word) {
    const bool fits = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!fits) {
      return false;
    }
  }
  return true;
}

// "key=value" with a key of the figures' kind; the value in *value.
bool IsField(std::string_view word, std::string_view* key, std::string_view* value) {
  const auto equals = word.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    return false;
  }
  *key = word.substr(0, equals);
  *value = word.substr(equals + 1);
  // A quoted word is part of a sentence that names a setting, not a figure.
  return IsKindWord(*key) && value->find_first_of("'\"") == std::string_view::npos;
}

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) {
      words.push_back(text.substr(at, end - at));
    }
    at = end + 1;
  }
  return words;
}

// What a reader filters on: the launcher's own failures and a script's are
// errors, what went missing or could not be done a warning, figures info.
const char* LevelOf(std::string_view kind, std::string_view message) {
  if (kind == "script" || message.find("cannot") != std::string_view::npos ||
      message.find("expected") != std::string_view::npos) {
    return "error";
  }
  for (const char* word :
       {"lost", "dropped", "not written", "failed", "missed", "refused", "no frame", "stopped"}) {
    if (message.find(word) != std::string_view::npos) {
      return "warning";
    }
  }
  return kind == "csi_app" ? "error" : "info";
}

// A line's own prefix before its colon: one to three such words
// ("stats", "gst camera"), else none.
bool IsKindPrefix(std::string_view prefix) {
  int words = 0;
  while (!prefix.empty()) {
    const std::size_t space = std::min(prefix.find(' '), prefix.size());
    if (++words > 3 || !IsKindWord(prefix.substr(0, space))) {
      return false;
    }
    prefix.remove_prefix(std::min(space + 1, prefix.size()));
  }
  return words > 0;
}

}  // namespace

std::string JsonLogLine(std::string_view given, std::int64_t unixNs) {
  // A URL's password never reaches the log gatherer.
  const std::string hidden = SourceWithPasswordHidden(given);
  const std::string_view line = hidden;
  std::string_view kind;
  std::string_view rest = line;
  Json entry;
  entry["time"] = FormatUtcTime(unixNs);
  const auto colon = line.find(':');
  if (colon != std::string_view::npos && IsKindPrefix(line.substr(0, colon))) {
    kind = line.substr(0, colon);
    rest = line.substr(colon + 1);
    // "script:LINE: why"
    int number = 0;
    const auto [last, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    if (error == std::errc() && last != rest.data() && last < rest.data() + rest.size() &&
        *last == ':') {
      entry["line"] = number;
      rest = rest.substr(static_cast<std::size_t>(last - rest.data()) + 1);
    }
  }
  while (!rest.empty() && rest.front() == ' ') {
    rest.remove_prefix(1);
  }
  // The figures lines: words first (total, a sweep row's mode), then only
  // key=value words, which become the fields.
  const std::vector<std::string_view> words = Words(rest);
  std::size_t first = 0;
  std::string_view key;
  std::string_view value;
  while (first < words.size() && !IsField(words[first], &key, &value)) {
    ++first;
  }
  // Figures come several to a line; one key=value word ending a sentence
  // stays in its message.
  bool allFields = first + 2 <= words.size();
  for (std::size_t index = first; index < words.size() && allFields; ++index) {
    allFields = IsField(words[index], &key, &value);
  }
  std::string message(rest);
  Json fields = Json::object();
  if (allFields) {
    message.clear();
    for (std::size_t index = 0; index < first; ++index) {
      message += (index == 0 ? "" : " ") + std::string(words[index]);
    }
    for (std::size_t index = first; index < words.size(); ++index) {
      IsField(words[index], &key, &value);
      fields[std::string(key)] = FigureJson(std::string(value));
    }
  }
  entry["level"] = LevelOf(kind, allFields ? std::string_view(message) : rest);
  entry["kind"] = kind.empty() ? "line" : std::string(kind);
  entry["message"] = message;
  if (!fields.empty()) {
    entry["fields"] = std::move(fields);
  }
  return entry.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string JsonLogLineNow(std::string_view line) { return JsonLogLine(line, UnixNowNs()); }

}  // namespace launcher
