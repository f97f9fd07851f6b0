// The run's verdict as JUnit XML, in the attributes JUnit readers share.
#include "verdicts/run_junit.h"

#include <cstdint>
#include <cstdio>

namespace launcher {
namespace {

// Text fit for an attribute or an element: the five markup characters as
// entities, and control characters XML 1.0 cannot hold as a visible mark.
std::string Escaped(const std::string& given) {
  // Made valid UTF-8 first, because the loop below works byte by byte and passes the bytes of
  // multi-byte characters through unchanged.
  const std::string text = WithValidUtf8(given);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\n':
        // A parser turns a literal newline or tab in an attribute into a space; a character
        // reference survives.
        out += "&#10;";
        break;
      case '\t':
        out += "&#9;";
        break;
      default:
        // The cast matters where char is signed: bytes from 0x80 up would be negative, compare
        // below 0x20 and turn every non-ASCII letter into question marks.
        out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    }
  }
  return out;
}

// Three decimals, with a negative length, as when the end stamp precedes the start, written as
// 0.000.
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds < 0 ? 0.0 : seconds);
  return text;
}

// One testcase element to be. The name and message stay unescaped here and are escaped once, on
// writing; doing it earlier too would turn & into &amp;amp;.
struct JunitCase {
  std::string className;
  std::string name;
  double seconds = 0;
  bool failed = false;
  std::string message;
};

// These names go into the XML unescaped, so they must hold no markup characters. The last return
// serves a value outside the listed kinds.
const char* ClassOf(CheckKind kind) {
  switch (kind) {
    case CheckKind::Expect:
      return "csi_app.expect";
    case CheckKind::Sweep:
      return "csi_app.sweep";
    case CheckKind::Cycles:
      return "csi_app.cycles";
  }
  return "csi_app";
}

std::string FieldsText(const FiguresList& fields) {
  std::string text;
  for (const auto& [key, value] : fields) {
    text += (text.empty() ? "" : " ") + key + "=" + value;
  }
  return text;
}

}  // namespace

// Gathers all cases before writing anything, because the opening tags already carry the number of
// tests and failures.
std::string FormatRunJunit(const RunVerdict& verdict) {
  const RunProvenance& run = verdict.provenance;
  std::vector<JunitCase> cases;
  for (const CheckResult& check : verdict.checks) {
    std::string name = check.name;
    // A check without a positive line number keeps its bare name.
    if (check.line > 0) {
      name = "line " + std::to_string(check.line) + ": " + name;
    }
    cases.push_back({ClassOf(check.kind), name, check.seconds, !check.passed, check.message});
  }
  const double runSeconds = static_cast<double>(run.endUnixNs - run.startUnixNs) / 1e9;
  // The run is always a case of its own, so the suite is never empty. Three checks with one
  // failed, in a run that failed, give tests="4" and failures="2".
  cases.push_back({"csi_app.run", "exit status " + std::to_string(verdict.exitStatus), runSeconds,
                   !verdict.passed,
                   verdict.exitMessage.empty() ? "exit status " + std::to_string(verdict.exitStatus)
                                               : verdict.exitMessage});
  int failures = 0;
  for (const JunitCase& one : cases) {
    failures += one.failed ? 1 : 0;
  }
  // The timestamp attribute is local-time-free ISO 8601 without a zone, as
  // JUnit's schema has it; the run's start in UTC.
  std::string timestamp = FormatUtcTime(run.startUnixNs);
  // Nineteen characters are the length of YYYY-MM-DDTHH:MM:SS; what follows the seconds is
  // dropped.
  timestamp = timestamp.substr(0, 19);
  const std::string suite = "csi_app " + Escaped(run.source);
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // The time here is the run's length, not the sum of the cases' times.
  xml += "<testsuites name=\"csi_app\" tests=\"" + std::to_string(cases.size()) + "\" failures=\"" +
         std::to_string(failures) + "\" errors=\"0\" time=\"" + Seconds(runSeconds) + "\">\n";
  xml += "  <testsuite name=\"" + suite + "\" tests=\"" + std::to_string(cases.size()) +
         "\" failures=\"" + std::to_string(failures) + "\" errors=\"0\" skipped=\"0\" time=\"" +
         Seconds(runSeconds) + "\" timestamp=\"" + timestamp + "\" hostname=\"localhost\">\n";
  xml += "    <properties>\n";
  const std::pair<const char*, std::string> properties[] = {
      {"version", run.version},
      {"command_line", ShownCommandLine(run.arguments)},
      {"source", run.source},
      {"start_time", FormatUtcTime(run.startUnixNs)},
      {"exit_status", std::to_string(verdict.exitStatus)},
      {"totals", FieldsText(verdict.total)},
  };
  for (const auto& [name, value] : properties) {
    xml +=
        "      <property name=\"" + std::string(name) + "\" value=\"" + Escaped(value) + "\"/>\n";
  }
  xml += "    </properties>\n";
  for (const JunitCase& one : cases) {
    xml += "    <testcase classname=\"" + one.className + "\" name=\"" + Escaped(one.name) +
           "\" time=\"" + Seconds(one.seconds) + "\"";
    // A passed case closes its own tag, and its message, if it has one, is not written.
    if (!one.failed) {
      xml += "/>\n";
      continue;
    }
    // The message is written twice, as the attribute and as the element's text, so it shows
    // whichever of the two a reader displays.
    xml += ">\n      <failure message=\"" + Escaped(one.message) + "\" type=\"" + one.className +
           "\">" + Escaped(one.message) + "</failure>\n    </testcase>\n";
  }
  xml += "  </testsuite>\n</testsuites>\n";
  return xml;
}

}  // namespace launcher
