// The run's summary as one JSON document.
#include "verdicts/run_summary.h"

#include "outputs/figure_json.h"

namespace launcher {
namespace {

using Json = nlohmann::ordered_json;

// Turns a finished run's verdict into one JSON document: provenance and outcome first, then the
// figure lists, then the checks sorted by kind into three arrays. Each check becomes an object,
// has its kind added and is moved into its array, so the order within a kind follows the verdict's
// list. Keys appear in the order they are set, because the JSON type is the ordered one.
const char* CheckKindName(CheckKind kind) {
  switch (kind) {
    case CheckKind::Expect:
      return "expect";
    case CheckKind::Sweep:
      return "sweep";
    case CheckKind::Cycles:
      return "cycles";
  }
  return "check";
}

Json CheckJson(const CheckResult& check) {
  Json entry;
  entry["line"] = check.line;
  entry["name"] = check.name;
  entry["passed"] = check.passed;
  entry["message"] = check.message.empty() ? Json(nullptr) : Json(check.message);
  // An Expect check has one measured figure, the other kinds a list of them, so a reader of the
  // JSON finds either figure and got, or figures.
  if (check.kind == CheckKind::Expect) {
    entry["figure"] = check.figure;
    entry["got"] = FigureJson(check.got);
  } else {
    entry["figures"] = FiguresJson(check.fields);
  }
  entry["seconds"] = check.seconds;
  return entry;
}

}  // namespace

std::string FormatRunSummary(const RunVerdict& verdict) {
  const RunProvenance& run = verdict.provenance;
  Json summary;
  summary["version"] = run.version;
  summary["command_line"] = ShownCommandLine(run.arguments);
  summary["start_time"] = FormatUtcTime(run.startUnixNs);
  summary["end_time"] = FormatUtcTime(run.endUnixNs);
  // Subtracted before the conversion, since a double cannot hold a present-day Unix time in
  // nanoseconds exactly; a difference of 2500000000 gives 2.5.
  summary["seconds"] = static_cast<double>(run.endUnixNs - run.startUnixNs) / 1e9;
  summary["source"] = run.source;
  summary["verdict"] = verdict.passed ? "pass" : "fail";
  summary["exit_status"] = verdict.exitStatus;
  summary["exit_message"] = verdict.exitMessage.empty() ? Json(nullptr) : Json(verdict.exitMessage);
  summary["totals"] = FiguresJson(verdict.total);
  summary["picture"] = FiguresJson(verdict.picture);
  summary["probe"] = FiguresJson(verdict.probe);
  // Made as arrays up front, so a kind without checks is written as [] and not as null.
  Json expectations = Json::array();
  Json sweep = Json::array();
  Json cycles = Json::array();
  for (const CheckResult& check : verdict.checks) {
    Json entry = CheckJson(check);
    entry["kind"] = CheckKindName(check.kind);
    (check.kind == CheckKind::Expect  ? expectations
     : check.kind == CheckKind::Sweep ? sweep
                                      : cycles)
        .push_back(std::move(entry));
  }
  summary["expectations"] = std::move(expectations);
  summary["sweep"] = std::move(sweep);
  summary["cycles"] = std::move(cycles);
  // Replaced, not thrown on: a source or argument that is not UTF-8.
  return summary.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace launcher
