// What a run found, for the verdicts: each check its script made (an
// `expect`, a sweep row, a `cycles` command) with its result, the run's
// provenance and its end. The script runner adds checks as they finish; the
// outputs at exit (report, JUnit, summary, push) read them all.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "outputs/run_stats.h"

namespace launcher {

enum class CheckKind { Expect, Sweep, Cycles };

struct CheckResult {
  CheckKind kind = CheckKind::Expect;
  int line = 0;      // the script line that made it
  std::string name;  // "lost == 0", "640x480 YUV", "cycles 5"
  bool passed = true;
  std::string message;  // why it failed: "expected lost == 0, got 3"
  std::string figure;   // an expect's key
  std::string got;      // an expect's figure as the line shows it; empty when it had none
  FiguresList fields;   // a sweep row's or a cycles command's key=value figures
  double seconds = 0;   // how long the check took
};

// The checks of a run, in the order they finished. Any thread. The script
// runner says which line it is running; a check added with line 0 (a sweep
// row, a cycles command) belongs to that line.
class RunResults {
 public:
  void SetLine(int line);
  int Line() const;
  void Add(CheckResult result);
  std::vector<CheckResult> All() const;

 private:
  mutable std::mutex mutex_;
  int line_ = 0;
  std::vector<CheckResult> checks_;
};

// When, how and on what the run ran.
struct RunProvenance {
  std::string version;                 // "1.4.0"
  std::vector<std::string> arguments;  // after the program's name
  std::int64_t startUnixNs = 0;        // wall clock
  std::int64_t endUnixNs = 0;
  std::string source;  // as --camera named it, passwords hidden
};

// Everything the verdict outputs draw on, gathered once at exit.
struct RunVerdict {
  RunProvenance provenance;
  int exitStatus = 0;
  bool passed = false;      // exit status 0
  std::string exitMessage;  // the line that says why, for a status that is not 0
  FiguresList total;        // the total line's figures
  FiguresList picture;      // the picture line's figures at exit; empty when none
  FiguresList probe;        // the last latency probe's stages; empty when none ran
  std::vector<CheckResult> checks;
};

// Text fit for an XML document: each byte that is not part of a whole UTF-8
// character (a file name in another encoding) becomes '?'.
std::string WithValidUtf8(std::string_view text);

// "2027-01-03T22:17:02.123Z".
std::string FormatUtcTime(std::int64_t unixNs);
// The wall clock now, in nanoseconds since 1970.
std::int64_t UnixNowNs();
// The command line as one shell-readable line: csi_app and each argument,
// quoted when it needs to be, passwords hidden.
std::string ShownCommandLine(const std::vector<std::string>& arguments);

}  // namespace launcher
