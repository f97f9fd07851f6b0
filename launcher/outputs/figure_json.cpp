// Figures as JSON values, one rule for /state, the summary and the JSON log.
#include "outputs/figure_json.h"

#include <charconv>
#include <cstdint>
#include <system_error>

namespace launcher {

// Tries each figure's text as an unsigned count, then as a double, and accepts a parse only if it
// uses up the whole text. So "12" stays whole, "12.5" and "-3" become doubles, and "640x480" stays
// text.
nlohmann::ordered_json FigureJson(const std::string& text) {
  if (text.empty() || text == "-") {
    return nullptr;
  }
  const char* end = text.data() + text.size();
  std::uint64_t count = 0;
  if (const auto [last, error] = std::from_chars(text.data(), end, count);
      error == std::errc() && last == end) {
    return count;
  }
  double value = 0;
  if (const auto [last, error] = std::from_chars(text.data(), end, value);
      error == std::errc() && last == end) {
    return value;
  }
  return text;
}

nlohmann::ordered_json FiguresJson(const FiguresList& figures) {
  // Starting from an object makes an empty list {} rather than null.
  nlohmann::ordered_json values = nlohmann::ordered_json::object();
  for (const auto& [key, text] : figures) {
    values[key] = FigureJson(text);
  }
  return values;
}

}  // namespace launcher
