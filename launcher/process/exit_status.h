// The process exit status: what a run's outcome means for the scripts and
// shells that started it, decided in one place.
#pragma once

#include <string>

namespace launcher {

constexpr int EXIT_SCRIPT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// What happened to a run, as far as it got. Start-up that stopped early
// leaves the later fields at their defaults.
struct RunOutcome {
  int signal = 0;               // the first ending signal taken (SIGTERM, ...), 0 none
  bool displayLost = false;     // the X server or the window went away
  std::string launcherError;    // a bad option or a start-up step that failed, in its own words
  bool scriptGiven = false;     // --script was given and its runner started
  bool scriptFailed = false;    // a line was wrong or its command failed
  bool scriptComplete = false;  // every command of the script ran
  std::string scriptMessage;    // "script:LINE: why", or empty when the runner does not know
  int viewerResult = 0;         // WinMain's result, once it ran
  bool viewerTold = false;      // the viewer showed its failure in a message box
  // An output the run promised at its end (the report) was not written; its
  // own line has said why.
  bool outputFailed = false;
};

enum class ExitReason {
  Clean,             // the viewer ended by itself and every script command ran
  Signalled,         // 128 + N
  DisplayLost,       // 1
  LauncherError,     // 2
  ScriptFailed,      // 1
  ViewerFailed,      // the viewer's own non-zero result
  ScriptIncomplete,  // 1
  OutputFailed,      // 1
};

struct ExitDecision {
  int status = 0;
  ExitReason reason = ExitReason::Clean;
};

// The one rule: 0 only when the program ended by itself and, with a script,
// every command of it ran. A signal outranks everything, then the loss of the
// display (whatever the script was doing failed with it), then a launcher
// error, the script's failure, the viewer's own result, a script that did
// not run to its end, and last an output that could not be written.
ExitDecision DecideExitStatus(const RunOutcome& outcome);

// The one line on standard error that says why, for every status but 0 and a
// viewer failure the viewer already showed in a box; empty when there is
// nothing to say.
std::string ExitLine(const ExitDecision& decision, const RunOutcome& outcome);

// Writes ExitLine (if any) to standard error and returns the status.
int ConcludeRun(const RunOutcome& outcome);

}  // namespace launcher
