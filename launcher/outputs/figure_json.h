// A figure of the figures line as a JSON value: a count stays a whole
// number, a measure a number, what the run could not measure ("-") null,
// and anything else (a size, a format) its text.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "outputs/run_stats.h"

namespace launcher {

nlohmann::ordered_json FigureJson(const std::string& text);

// Every figure of the list, keyed and ordered as the line has them.
nlohmann::ordered_json FiguresJson(const FiguresList& figures);

}  // namespace launcher
