// The minute of history behind /history.
#include "web/web_history.h"

#include <nlohmann/json.hpp>

#include "outputs/figure_json.h"

namespace launcher {

void WebHistory::Add(const FigurePairs& row) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [key, value] : row) {
    object[key] = FigureJson(value);
  }
  std::string text = object.dump();
  std::lock_guard lock(mutex_);
  rows_.push_back(std::move(text));
  while (rows_.size() > ROWS) {
    rows_.pop_front();
  }
}

std::size_t WebHistory::Size() {
  std::lock_guard lock(mutex_);
  return rows_.size();
}

std::string WebHistory::Json() {
  nlohmann::json head = {{"period_s", 1}, {"rows_max", ROWS}};
  head["nominal_interval_ms"] =
      nominalIntervalMs_ > 0 ? nlohmann::json(nominalIntervalMs_) : nlohmann::json(nullptr);
  std::string text = head.dump();
  text.pop_back();  // the rows join the object
  text += ",\"rows\":[";
  std::lock_guard lock(mutex_);
  for (std::size_t index = 0; index < rows_.size(); ++index) {
    text += index ? "," : "";
    text += rows_[index];
  }
  return text + "]}\n";
}

}  // namespace launcher
