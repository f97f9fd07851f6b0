// The process exit status: what a run's outcome means for the scripts and
// shells that started it, decided in one place.
#include "process/exit_status.h"

#include <unistd.h>

#include <cstdio>
#include <new>

#include "base/hide_passwords.h"
#include "base/line_output.h"
#include "process/close_requests.h"

namespace launcher {

ExitDecision DecideExitStatus(const RunOutcome& outcome) {
  if (outcome.signal != 0) {
    return {128 + outcome.signal, ExitReason::Signalled};
  }
  if (outcome.displayLost) {
    return {EXIT_SCRIPT_FAILED, ExitReason::DisplayLost};
  }
  if (!outcome.launcherError.empty()) {
    return {EXIT_USAGE, ExitReason::LauncherError};
  }
  if (outcome.scriptFailed) {
    return {EXIT_SCRIPT_FAILED, ExitReason::ScriptFailed};
  }
  if (outcome.viewerResult != 0) {
    return {outcome.viewerResult, ExitReason::ViewerFailed};
  }
  if (outcome.scriptGiven && !outcome.scriptComplete) {
    return {EXIT_SCRIPT_FAILED, ExitReason::ScriptIncomplete};
  }
  if (outcome.outputFailed) {
    return {EXIT_SCRIPT_FAILED, ExitReason::OutputFailed};
  }
  return {0, ExitReason::Clean};
}

std::string ExitLine(const ExitDecision& decision, const RunOutcome& outcome) {
  switch (decision.reason) {
    case ExitReason::Clean:
      return {};
    case ExitReason::Signalled:
      return "csi_app: stopped by " + SignalName(outcome.signal);
    case ExitReason::DisplayLost:
      return "csi_app: display lost";
    case ExitReason::LauncherError:
      // A driver's error may quote the source, and with it a password.
      return "csi_app: " + HidePasswords(outcome.launcherError);
    case ExitReason::ScriptFailed:
      return outcome.scriptMessage;
    case ExitReason::ViewerFailed:
      // The viewer tells most of its failures in a box; one it leaves silent
      // (no window) still gets a line.
      return outcome.viewerTold
                 ? std::string()
                 : "csi_app: the viewer ended with status " + std::to_string(decision.status);
    case ExitReason::OutputFailed:
      return {};  // the output's own line said why
    case ExitReason::ScriptIncomplete:
      return outcome.scriptMessage.empty() ? "script: the program ended before the script did"
                                           : outcome.scriptMessage;
  }
  return {};
}

int ConcludeRun(const RunOutcome& outcome) {
  const ExitDecision decision = DecideExitStatus(outcome);
  // The script's own message was made while memory was there; a run out of
  // memory still says it rather than losing its status.
  if (decision.reason == ExitReason::ScriptFailed) {
    // In the run's log format when memory allows; as it stands when not.
    try {
      WriteWholeLine(STDERR_FILENO, outcome.scriptMessage);
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "%s\n", outcome.scriptMessage.c_str());
    }
    return decision.status;
  }
  try {
    if (const std::string line = ExitLine(decision, outcome); !line.empty()) {
      WriteWholeLine(STDERR_FILENO, line);
    }
  } catch (const std::bad_alloc&) {
    std::fputs("csi_app: out of memory\n", stderr);
  }
  return decision.status;
}

}  // namespace launcher
