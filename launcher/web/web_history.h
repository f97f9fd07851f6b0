// The last minute of the run for /history: one row of figures a second,
// kept by the web server's own sampler, oldest first.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

#include "web/figures_text.h"

namespace launcher {

class WebHistory {
 public:
  static constexpr std::size_t ROWS = 60;  // a minute at one row a second

  // nominalIntervalMs: what the source's frame rate promises, 0 when unknown.
  explicit WebHistory(double nominalIntervalMs = 0) : nominalIntervalMs_(nominalIntervalMs) {}

  // One second's figures; the oldest row goes once there are ROWS. Any thread.
  void Add(const FigurePairs& row);
  std::size_t Size();

  // {"period_s":1,"rows_max":60,"nominal_interval_ms":33.3,"rows":[{...}]}:
  // each row the figures with numbers as numbers, unknown ("-") as null.
  std::string Json();

 private:
  const double nominalIntervalMs_;
  std::mutex mutex_;
  std::deque<std::string> rows_;  // each row's JSON object, written once
};

}  // namespace launcher
