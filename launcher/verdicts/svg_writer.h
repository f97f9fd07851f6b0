// The run report's drawing surface: a small SVG writer (elements as text,
// every piece of user text escaped) and the page's measures, shared by the
// report's parts.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "outputs/run_results.h"

namespace launcher {

inline constexpr int REPORT_WIDTH = 960;
inline constexpr int REPORT_MARGIN = 70;  // room for the axes' numbers on the left
inline constexpr int REPORT_PLOT_WIDTH = REPORT_WIDTH - REPORT_MARGIN - 30;
inline constexpr int REPORT_PLOT_HEIGHT = 160;
// The total line, cut on its spaces into lines of at most this many characters.
inline constexpr std::size_t REPORT_LINE_CHARACTERS = 140;
// Checks listed one a line in the header; the rest are counted.
inline constexpr std::size_t REPORT_CHECKS_MOST = 24;
inline constexpr const char* REPORT_FONT = "font-family=\"DejaVu Sans, Arial, sans-serif\"";

// Elements appended as text; numbers at a tenth of a pixel.
class SvgWriter {
 public:
  SvgWriter(int width, int height) {
    text_ =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "width=\"" +
        std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
        std::to_string(width) + " " + std::to_string(height) + "\">\n";
    Rect(0, 0, width, height, "#ffffff");
  }

  static std::string Escape(std::string_view given) {
    const std::string text = WithValidUtf8(given);
    std::string escaped;
    for (const char each : text) {
      switch (each) {
        case '&':
          escaped += "&amp;";
          break;
        case '<':
          escaped += "&lt;";
          break;
        case '>':
          escaped += "&gt;";
          break;
        case '"':
          escaped += "&quot;";
          break;
        default:
          // Control characters are not allowed in XML 1.0 text.
          escaped += static_cast<unsigned char>(each) < 0x20 ? ' ' : each;
      }
    }
    return escaped;
  }

  void Rect(double x, double y, double width, double height, const char* fill,
            const char* stroke = nullptr, double opacity = 1) {
    text_ += "<rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" + Number(width) +
             "\" height=\"" + Number(height) + "\" fill=\"" + fill + "\"";
    if (opacity < 1) {
      text_ += " fill-opacity=\"" + std::to_string(opacity).substr(0, 4) + "\"";
    }
    if (stroke) {
      text_ += std::string(" stroke=\"") + stroke + "\"";
    }
    text_ += "/>\n";
  }
  void Line(double x1, double y1, double x2, double y2, const char* stroke, double width = 1) {
    text_ += "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) +
             "\" y2=\"" + Number(y2) + "\" stroke=\"" + stroke + "\" stroke-width=\"" +
             Number(width) + "\"/>\n";
  }
  // anchor: start, middle or end.
  void Text(double x, double y, std::string_view words, int size = 12, const char* anchor = "start",
            const char* fill = "#222222", bool bold = false) {
    text_ += "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" " + REPORT_FONT +
             " font-size=\"" + std::to_string(size) + "\" text-anchor=\"" + anchor + "\" fill=\"" +
             fill + "\"" + (bold ? " font-weight=\"bold\"" : "") + ">" + Escape(words) +
             "</text>\n";
  }
  // A rectangle that says what it marks: a class for whoever reads the
  // document, and a tooltip for whoever looks at it.
  void Mark(double x, double y, double width, double height, const char* fill,
            const std::string& kind, const std::string& tip) {
    text_ += "<rect class=\"" + kind + "\" x=\"" + Number(x) + "\" y=\"" + Number(y) +
             "\" width=\"" + Number(width) + "\" height=\"" + Number(height) + "\" fill=\"" + fill +
             "\" fill-opacity=\"0.75\"><title>" + Escape(tip) + "</title></rect>\n";
  }
  void DashedLine(double x1, double y1, double x2, double y2, const char* stroke) {
    text_ += "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) +
             "\" y2=\"" + Number(y2) + "\" stroke=\"" + stroke +
             "\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"/>\n";
  }
  // Everything drawn from now until EndShift moved down by dy.
  void ShiftDown(double dy) { text_ += "<g transform=\"translate(0," + Number(dy) + ")\">\n"; }
  void EndShift() { text_ += "</g>\n"; }
  std::string Finish() { return text_ + "</svg>\n"; }

  static std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
  }

 private:
  std::string text_;
};

// Text cut to at most `most` characters, the cut shown by an ellipsis.
inline std::string Shortened(const std::string& text, std::size_t most) {
  return text.size() <= most ? text : text.substr(0, most - 3) + "...";
}

}  // namespace launcher
