// The exit-status rules, one row per rule of the manual's "EXIT STATUS"
// table: the status a run's outcome gives and the line said for it.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "process/exit_status.h"

namespace {

using launcher::DecideExitStatus;
using launcher::ExitLine;
using launcher::RunOutcome;

// Holds a table of run outcomes against the status and the line each one must give. Script builds
// an outcome that had a script, With changes a copy of an outcome, and the one test passes each
// row to DecideExitStatus and then hands the decision, with the same outcome, to ExitLine. Rows
// that set several causes at once fix which one wins: a signal over whatever it is paired with, a
// lost display over a launcher error or a failed script, a failed script over the viewer's result,
// and that result over an incomplete script.
struct Row {
  const char* name;
  RunOutcome outcome;
  // Written as the shell's byte, 0 to 255, so a viewer result of -4 stands here as 252.
  int status;
  // Empty when nothing is to be said.
  std::string line;
};

// A script can be neither failed nor complete: the program ended first, and the message is then
// either about the command it cut short or empty.
RunOutcome Script(bool failed, bool complete, std::string message, int viewer = 0) {
  RunOutcome outcome;
  outcome.scriptGiven = true;
  outcome.scriptFailed = failed;
  outcome.scriptComplete = complete;
  outcome.scriptMessage = std::move(message);
  outcome.viewerResult = viewer;
  return outcome;
}

// The outcome comes in by value, so the change touches a copy and kClean stays the same for the
// rows after it.
template <class Change>
RunOutcome With(RunOutcome outcome, Change change) {
  change(outcome);
  return outcome;
}

const RunOutcome kClean = Script(false, true, "");

TEST(ExitStatus, EachRuleGivesItsStatusAndLine) {
  // A signal's status is 128 plus its number: SIGHUP is 1 and gives 129, SIGINT is 2 and gives
  // 130, SIGTERM is 15 and gives 143.
  const Row rows[] = {
      {"no script, viewer ended by itself", RunOutcome{}, 0, ""},
      {"every script command ran", kClean, 0, ""},
      {"SIGINT", With(kClean, [](RunOutcome& o) { o.signal = SIGINT; }), 130,
       "csi_app: stopped by SIGINT"},
      {"SIGTERM", With(kClean, [](RunOutcome& o) { o.signal = SIGTERM; }), 143,
       "csi_app: stopped by SIGTERM"},
      {"SIGHUP during start-up", With(RunOutcome{}, [](RunOutcome& o) { o.signal = SIGHUP; }), 129,
       "csi_app: stopped by SIGHUP"},
      {"a signal outranks a launcher error",
       With(RunOutcome{},
            [](RunOutcome& o) {
              o.signal = SIGTERM;
              // This is the system's text for EINTR: the signal itself can make an open fail, and
              // the run must still count as stopped by the signal.
              o.launcherError = "--script=f: cannot open: Interrupted system call";
            }),
       143, "csi_app: stopped by SIGTERM"},
      {"a signal outranks a failed script",
       With(Script(true, false, "script:1: bad"), [](RunOutcome& o) { o.signal = SIGINT; }), 130,
       "csi_app: stopped by SIGINT"},
      {"a signal outranks a lost display",
       With(kClean,
            [](RunOutcome& o) {
              o.signal = SIGTERM;
              o.displayLost = true;
            }),
       143, "csi_app: stopped by SIGTERM"},
      {"launcher error", With(RunOutcome{}, [](RunOutcome& o) { o.launcherError = "x: why"; }), 2,
       "csi_app: x: why"},
      {"display lost at start-up, with no display opened",
       With(RunOutcome{},
            [](RunOutcome& o) {
              // With the launcher error alone the status would be 2, as in the row above.
              o.displayLost = true;
              o.launcherError = "cannot open the SDL display";
            }),
       1, "csi_app: display lost"},
      {"display lost outranks a script the loss cut short",
       With(Script(true, false, "script:2: frames: the program ended"),
            [](RunOutcome& o) { o.displayLost = true; }),
       1, "csi_app: display lost"},
      {"script failed", Script(true, false, "script:3: unknown command 'kye'"), 1,
       "script:3: unknown command 'kye'"},
      {"a failed script outranks the viewer's result", Script(true, false, "script:1: x", -4), 1,
       "script:1: x"},
      {"command after the program ended",
       Script(true, false, "script:2: the program has already ended (line 1 ended it)"), 1,
       "script:2: the program has already ended (line 1 ended it)"},
      {"a command the end cut short",
       Script(false, false, "script:3: the program ended after 480 of 60000 ms of the sleep"), 1,
       "script:3: the program ended after 480 of 60000 ms of the sleep"},
      {"program ended before a command was reached", Script(false, false, ""), 1,
       "script: the program ended before the script did"},
      {"viewer's own result, shown in a box",
       With(Script(false, false, "", -4), [](RunOutcome& o) { o.viewerTold = true; }), 252, ""},
      {"viewer's own result, silent",
       With(RunOutcome{}, [](RunOutcome& o) { o.viewerResult = -1; }), 255,
       "csi_app: the viewer ended with status -1"},
      {"viewer's own result outranks an incomplete script",
       With(Script(false, false, "", -3), [](RunOutcome& o) { o.viewerTold = true; }), 253, ""},
  };
  for (const Row& row : rows) {
    // Masking turns -4 into 252 and -1 into 255 and leaves 130 as it is, so a negative viewer
    // result can be compared with its row.
    const launcher::ExitDecision decision = DecideExitStatus(row.outcome);
    // The process status is the low byte, as a shell sees it.
    EXPECT_EQ(decision.status & 0xff, row.status) << row.name;
    EXPECT_EQ(ExitLine(decision, row.outcome), row.line) << row.name;
  }
}

}  // namespace
