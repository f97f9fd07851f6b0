// The report's header: the verdict, each check with what it got, the exit
// status and the run's provenance.
#include "verdicts/report_verdict.h"

#include <algorithm>

namespace launcher {
namespace {

// Joins the pairs in list order with two spaces between them and none before the first; an empty
// list gives an empty string.
std::string FieldsText(const FiguresList& fields) {
  std::string text;
  for (const auto& [key, value] : fields) {
    text += (text.empty() ? "" : "  ") + key + "=" + value;
  }
  return text;
}

}  // namespace

// Must stay in step with DrawVerdictHeader, since the report shifts everything below down by this
// height. Each row takes 18, and the extra one past REPORT_CHECKS_MOST is the "more checks" line.
// Three checks and a picture give 118 + 18 * 4 = 190: the last baseline is at 176 and the frame
// ends at 186.
double VerdictHeaderHeight(const RunVerdict& verdict) {
  const std::size_t rows = std::min(verdict.checks.size(), REPORT_CHECKS_MOST + 1);
  return 118 + 18.0 * static_cast<double>(rows + (verdict.picture.empty() ? 0 : 1));
}

void DrawVerdictHeader(SvgWriter& svg, const RunVerdict& verdict) {
  const RunProvenance& run = verdict.provenance;
  const char* colour = verdict.passed ? "#1b7f3b" : "#c62828";
  svg.Rect(REPORT_MARGIN - 10, 12, REPORT_WIDTH - 2 * (REPORT_MARGIN - 10),
           VerdictHeaderHeight(verdict) - 16, "#fafafa", colour);
  svg.Text(REPORT_MARGIN, 54, verdict.passed ? "PASS" : "FAIL", 36, "start", colour, true);
  svg.Text(REPORT_MARGIN + 110, 38, "exit status " + std::to_string(verdict.exitStatus), 15,
           "start", "#222222", true);
  // Cut shorter than a full line because it starts 110 to the right of the margin.
  svg.Text(REPORT_MARGIN + 110, 56,
           Shortened(verdict.exitMessage.empty() ? "the run ended by itself" : verdict.exitMessage,
                     REPORT_LINE_CHARACTERS - 20),
           12);
  svg.Text(REPORT_MARGIN, 80,
           "csi_app " + run.version + "  \u00b7  started " + FormatUtcTime(run.startUnixNs) +
               "  \u00b7  " +
               SvgWriter::Number(static_cast<double>(run.endUnixNs - run.startUnixNs) / 1e9) + " s",
           12);
  svg.Text(REPORT_MARGIN, 98, Shortened(ShownCommandLine(run.arguments), REPORT_LINE_CHARACTERS),
           11, "start", "#333333");
  // The first row's baseline; the picture takes it when there is one, and the checks follow.
  double y = 122;
  if (!verdict.picture.empty()) {
    svg.Text(REPORT_MARGIN, y,
             Shortened("picture: " + FieldsText(verdict.picture), REPORT_LINE_CHARACTERS), 12);
    y += 18;
  }
  std::size_t shown = 0;
  for (const CheckResult& check : verdict.checks) {
    // Reached only when at least one check is left over, so exactly REPORT_CHECKS_MOST checks get
    // no closing line and two beyond that read "and 2 more checks".
    if (shown == REPORT_CHECKS_MOST) {
      svg.Text(REPORT_MARGIN, y,
               "and " + std::to_string(verdict.checks.size() - shown) + " more checks", 12);
      break;
    }
    // An expect's figure, or a sweep row's and a cycles command's figures.
    const std::string got = !check.got.empty()      ? " (got " + check.got + ")"
                            : !check.fields.empty() ? "  " + FieldsText(check.fields)
                                                    : std::string();
    svg.Text(REPORT_MARGIN, y, check.passed ? "pass" : "FAIL", 12, "start",
             check.passed ? "#1b7f3b" : "#c62828", true);
    // The message comes last and only on failure, so a long one is what Shortened has to cut.
    svg.Text(REPORT_MARGIN + 48, y,
             Shortened("line " + std::to_string(check.line) + ": " + check.name + got +
                           (check.passed ? "" : " \u2014 " + check.message),
                       REPORT_LINE_CHARACTERS - 10),
             12);
    y += 18;
    ++shown;
  }
}

}  // namespace launcher
