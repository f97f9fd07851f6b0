// `expect KEY OP NUMBER`: its parsing, each comparison both ways, a figure
// shown as "-", and the expectations held to the total after the end.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "outputs/run_stats.h"
#include "script/script_commands.h"
#include "script/script_expect.h"
#include "script/script_runner.h"

namespace {

using launcher::ExpectOperator;
using launcher::FiguresList;
using launcher::ScriptCommand;

// Takes `expect` lines from their text to their verdict. Parse turns a line into a ScriptCommand,
// MeetsExpectation holds that against a list of figures given as text, and CheckLateExpectations
// does the same for several lines at once and writes the first failure into the script's outcome.
// Parse gives nothing for a refused line and leaves the reason in error, so a test may dereference
// its result unchecked only for a line known to be valid.
std::optional<ScriptCommand> Parse(const std::string& line, std::string* error) {
  std::optional<ScriptCommand> command;
  if (!launcher::ParseScriptLine(line, 640, 480, &command, error)) {
    return std::nullopt;
  }
  return command;
}

TEST(ExpectLines, ParseKeyOperatorAndNumber) {
  std::string error;
  // The spaces at both ends are part of the test: they must not count as arguments.
  const auto command = Parse("  expect latency_p99_ms <= 12.5 ", &error);
  ASSERT_TRUE(command) << error;
  EXPECT_EQ(command->kind, launcher::ScriptCommandKind::Expect);
  EXPECT_EQ(command->path, "latency_p99_ms");
  // The operator travels as an int in a field that the command kinds share, hence the cast.
  EXPECT_EQ(command->first, static_cast<int>(ExpectOperator::LessOrEqual));
  // 12.5 has an exact binary form, so comparing for equality is sound here.
  EXPECT_EQ(command->number, 12.5);
  EXPECT_EQ(launcher::DescribeExpectation(*command), "latency_p99_ms <= 12.5");
}

TEST(ExpectLines, RefuseWhatIsNotAnExpectation) {
  struct Row {
    const char* line;
    const char* message;
  };
  // A message may be just the beginning of the real one, as in the 'frames' row, which stops
  // inside the list of figures. 1e999 is beyond the range of a double and "nan" is a word strtod
  // would accept, yet both must be refused.
  const Row rows[] = {
      {"expect lost ==", "expect: missing argument (usage: expect KEY OP NUMBER)"},
      {"expect lost == 0 1", "expect: too many arguments (usage: expect KEY OP NUMBER)"},
      {"expect frames == 0", "expect: unknown figure 'frames' (the figures are time pictures"},
      {"expect lost = 0", "expect: expected one of == != < <= > >=, got '='"},
      {"expect lost => 0", "expect: expected one of == != < <= > >=, got '=>'"},
      {"expect lost == many", "expect: expected a number such as 30 or 12.5, got 'many'"},
      {"expect lost == 1e999", "expect: expected a number such as 30 or 12.5, got '1e999'"},
      {"expect lost == nan", "expect: expected a number such as 30 or 12.5, got 'nan'"},
  };
  for (const Row& row : rows) {
    std::string error;
    EXPECT_FALSE(Parse(row.line, &error)) << row.line;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(error.rfind(row.message, 0), 0u) << row.line << ": " << error;
  }
}

struct Comparison {
  const char* line;
  bool holds;
};

// The rows sit on the edges: with lost at 3, `< 3` fails and `<= 3` holds. `<= 2.9` and `>= 3.5`
// must fail too, which they would not if the number were rounded or cut to 3.
TEST(ExpectLines, EachOperatorPassesAndFails) {
  const FiguresList figures = {
      {"lost", "3"}, {"latency_ms", "12.4"}, {"interval_ms", "-"}, {"size", "88x72"}};
  const Comparison rows[] = {
      {"expect lost == 3", true},         {"expect lost == 0", false},
      {"expect lost != 0", true},         {"expect lost != 3", false},
      {"expect lost < 4", true},          {"expect lost < 3", false},
      {"expect lost <= 3", true},         {"expect lost <= 2.9", false},
      {"expect lost > 2", true},          {"expect lost > 3", false},
      {"expect lost >= 3", true},         {"expect lost >= 3.5", false},
      {"expect latency_ms < 12.5", true}, {"expect latency_ms >= 12.5", false},
  };
  for (const Comparison& row : rows) {
    std::string error;
    const auto command = Parse(row.line, &error);
    ASSERT_TRUE(command) << row.line << ": " << error;
    EXPECT_EQ(launcher::MeetsExpectation(*command, figures, &error), row.holds) << row.line;
  }
  std::string error;
  EXPECT_FALSE(launcher::MeetsExpectation(*Parse("expect lost == 0", &error), figures, &error));
  // The message repeats the expectation and gives the figure as it stands in the list.
  EXPECT_EQ(error, "expected lost == 0, got 3");
}

// The reason after the "-" depends on the key, so each row compares its full message.
TEST(ExpectLines, AContentCheckWithoutAValueSaysWhyByItsKind) {
  const FiguresList figures = {{"first_frame_ms", "-"}, {"switch_ms", "-"}, {"focus", "-"}};
  const std::pair<const char*, const char*> rows[] = {
      {"expect first_frame_ms < 500",
       "expected first_frame_ms < 500, but first_frame_ms is - (no start of capture has "
       "delivered a frame yet)"},
      {"expect switch_ms < 500",
       "expected switch_ms < 500, but switch_ms is - (no new size or format has delivered a "
       "frame yet)"},
      {"expect focus > 20",
       "expected focus > 20, but focus is - (no frame has been measured yet, or --check-region "
       "lies off the frame)"},
  };
  for (const auto& [line, message] : rows) {
    std::string error;
    EXPECT_FALSE(launcher::MeetsExpectation(*Parse(line, &error), figures, &error));
    EXPECT_EQ(error, message);
  }
}

// Covers three ways to have no number: a "-", a text that is not a number, and a key absent from
// the list. Each fails with its own message.
TEST(ExpectLines, AFigureWithoutAValueFailsWithItsReason) {
  const FiguresList figures = {{"interval_ms", "-"}, {"size", "88x72"}};
  std::string error;
  EXPECT_FALSE(
      launcher::MeetsExpectation(*Parse("expect interval_ms > 0", &error), figures, &error));
  EXPECT_EQ(error,
            "expected interval_ms > 0, but interval_ms is - (the camera gave no capture time to "
            "measure it from)");
  // Whatever the comparison: "-" is no number, not a failed or passed test of one.
  EXPECT_FALSE(
      launcher::MeetsExpectation(*Parse("expect interval_ms != 5", &error), figures, &error));
  // 88x72 begins with 88, so reading only the leading digits would wrongly pass; the whole text
  // has to be a number.
  EXPECT_FALSE(launcher::MeetsExpectation(*Parse("expect size == 88", &error), figures, &error));
  EXPECT_EQ(error, "expected size == 88, but size is 88x72, not a number");
  // Parse accepts the key because it is a known figure; only the lookup in this list fails.
  EXPECT_FALSE(launcher::MeetsExpectation(*Parse("expect lost == 0", &error), figures, &error));
  EXPECT_EQ(error, "expected lost == 0, but the run has no figure lost yet");
}

TEST(ExpectLines, ExpectationsAfterTheEndAreHeldToTheTotalInLineOrder) {
  std::string error;
  // The first member is the script's line number, which returns in the message as "script:8:".
  const std::vector<launcher::LateExpectation> late = {
      {7, *Parse("expect delivered >= 30", &error)},
      {8, *Parse("expect lost == 0", &error)},
      {9, *Parse("expect latency_p99_ms < 50", &error)},
  };
  launcher::RunFigures total;
  total.camera.delivered = 40;
  total.accounting.lost = 2;
  launcher::ScriptOutcome outcome{false, true, {}};
  launcher::CheckLateExpectations(outcome, late, launcher::ListFigures(total, true));
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.message, "script:8: expected lost == 0, got 2");

  total.accounting.lost = 0;
  outcome = {false, true, {}};
  launcher::CheckLateExpectations(outcome, late, launcher::ListFigures(total, true));
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(
      outcome.message.rfind("script:9: expected latency_p99_ms < 50, but latency_p99_ms is -", 0),
      0u)
      << outcome.message;

  // A script that failed before keeps its own message.
  outcome = {true, false, "script:3: no new picture"};
  launcher::CheckLateExpectations(outcome, late, launcher::ListFigures(total, true));
  EXPECT_EQ(outcome.message, "script:3: no new picture");
}

}  // namespace
