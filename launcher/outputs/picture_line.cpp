// The picture line's keys, their order and their precision.
#include "outputs/picture_line.h"

#include <cstdio>

namespace launcher {
namespace {

std::string OneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ListPictureFigures(
    const frame_checks::PictureFigures& figures) {
  const std::pair<const char*, double> rows[] = {
      {"luma_mean", figures.lumaMean},
      {"clip_low_pct", figures.clipLowPct},
      {"clip_high_pct", figures.clipHighPct},
      {"focus", figures.focus},
      {"red_pct", figures.redPct},
      {"green_pct", figures.greenPct},
      {"blue_pct", figures.bluePct},
  };
  std::vector<std::pair<std::string, std::string>> list;
  for (const auto& [key, value] : rows) {
    list.emplace_back(key, figures.known ? OneDecimal(value) : "-");
  }
  return list;
}

std::string FormatPictureLine(const frame_checks::PictureFigures& figures) {
  std::string line = "picture:";
  for (const auto& [key, value] : ListPictureFigures(figures)) {
    line += ' ' + key + '=' + value;
  }
  return line;
}

}  // namespace launcher
