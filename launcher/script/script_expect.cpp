// `expect KEY OP NUMBER`: the figure's key checked against the figures
// line, the comparison, and the run's figures held to it.
#include "script/script_expect.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

#include <report_failure.h>
#include "outputs/picture_line.h"
#include "outputs/run_stats.h"

namespace launcher {
namespace {

// Turns the three words of an expectation into a ScriptCommand, turns that back into text, and
// tests it against a list of key and value strings. The key travels in path, the operator as an
// int in first, and the right-hand number in number, so the command itself needs no type of its
// own for this. One operator table serves both reading and writing. Script numbers and figure
// values go through the same decimal parser, so both sides of a comparison follow the same rules.
// No state is kept between calls.
struct ExpectOperatorRow {
  std::string_view text;
  ExpectOperator op;
};
constexpr ExpectOperatorRow EXPECT_OPERATORS[] = {
    {"==", ExpectOperator::Equal},  {"!=", ExpectOperator::NotEqual},
    {"<", ExpectOperator::Less},    {"<=", ExpectOperator::LessOrEqual},
    {">", ExpectOperator::Greater}, {">=", ExpectOperator::GreaterOrEqual},
};

std::string_view OperatorText(int op) {
  for (const ExpectOperatorRow& row : EXPECT_OPERATORS) {
    if (static_cast<int>(row.op) == op) {
      return row.text;
    }
  }
  // Reached when the int matches no row, for instance in a command not built by ParseExpectation;
  // Compare answers false for such a value.
  return "?";
}

// Equality is exact, with no tolerance: a figure printed as 12.50 equals 12.5, but one printed as
// 12.51 does not.
bool Compare(double value, int op, double number) {
  switch (static_cast<ExpectOperator>(op)) {
    case ExpectOperator::Equal:
      return value == number;
    case ExpectOperator::NotEqual:
      return value != number;
    case ExpectOperator::Less:
      return value < number;
    case ExpectOperator::LessOrEqual:
      return value <= number;
    case ExpectOperator::Greater:
      return value > number;
    case ExpectOperator::GreaterOrEqual:
      return value >= number;
  }
  return false;
}

std::optional<double> ParseDecimal(std::string_view word) {
  double value = 0;
  const char* end = word.data() + word.size();
  const auto [stop, failure] = std::from_chars(word.data(), end, value);
  // The whole word must be used up, so "30ms" is refused because parsing stops at the m.
  // from_chars also accepts "inf" and "nan", which the finite check turns away.
  if (word.empty() || failure != std::errc{} || stop != end || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// For messages only: %g keeps six significant digits, so 1234567 shows as 1.23457e+06, while the
// comparison still uses the full double.
std::string ShowNumber(double number) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", number);
  return text;
}

// Why a figure shows "-", by the kind of figure it is.
std::string WhyUnknown(const std::string& key) {
  if (key == "first_frame_ms") {
    return "no start of capture has delivered a frame yet";
  }
  if (key == "switch_ms") {
    return "no new size or format has delivered a frame yet";
  }
  // The list is built from an empty value because only its keys matter here.
  for (const auto& [pictureKey, value] : ListPictureFigures({})) {
    if (key == pictureKey) {
      return "no frame has been measured yet, or --check-region lies off the frame";
    }
  }
  return "the camera gave no capture time to measure it from";
}

}  // namespace

// Expects three words in arguments, since it indexes them unchecked. *command is assigned only
// after key, operator and number have all passed, so a failure leaves it as it was.
bool ParseExpectation(const ScriptWords& words, ScriptCommand* command, std::string* error) {
  const std::string_view key = words.arguments[0];
  // The keys of the total line after a latency probe, which hold every key
  // of the live one.
  RunFigures every;
  every.glass.flashes = 1;
  const FiguresList keys = ListTotalFigures(every);
  const bool known =
      std::any_of(keys.begin(), keys.end(), [&key](const auto& pair) { return pair.first == key; });
  if (!known) {
    std::string names;
    for (const auto& pair : keys) {
      names += (names.empty() ? "" : " ") + pair.first;
    }
    return platform::ReportFailure(
        error, "expect: unknown figure '" + std::string(key) + "' (the figures are " + names + ")");
  }
  const auto row = std::find_if(
      std::begin(EXPECT_OPERATORS), std::end(EXPECT_OPERATORS),
      [&words](const ExpectOperatorRow& each) { return each.text == words.arguments[1]; });
  if (row == std::end(EXPECT_OPERATORS)) {
    return platform::ReportFailure(error, "expect: expected one of == != < <= > >=, got '" +
                                              std::string(words.arguments[1]) + "'");
  }
  const std::optional<double> number = ParseDecimal(words.arguments[2]);
  if (!number) {
    return platform::ReportFailure(error, "expect: expected a number such as 30 or 12.5, got '" +
                                              std::string(words.arguments[2]) + "'");
  }
  *command = ScriptCommand{ScriptCommandKind::Expect, static_cast<int>(row->op), 0,
                           std::string(key), *number};
  return true;
}

std::string WriteExpectation(const ScriptCommand& command) {
  // The shortest text that reads back to the same double, so the round trip is exact.
  char number[64];
  const auto written = std::to_chars(number, number + sizeof number, command.number);
  // to_chars writes no terminating null, so the string is bounded by the returned pointer.
  return "expect " + command.path + " " + std::string(OperatorText(command.first)) + " " +
         std::string(number, written.ptr);
}

std::string DescribeExpectation(const ScriptCommand& command) {
  return command.path + " " + std::string(OperatorText(command.first)) + " " +
         ShowNumber(command.number);
}

bool MeetsExpectation(const ScriptCommand& command, const FiguresList& figures,
                      std::string* error) {
  const auto found = std::find_if(figures.begin(), figures.end(), [&command](const auto& pair) {
    return pair.first == command.path;
  });
  const std::string expected = "expected " + DescribeExpectation(command);
  if (found == figures.end()) {
    return platform::ReportFailure(
        error, expected + ", but the run has no figure " + command.path + " yet");
  }
  // A dash marks a figure with no value yet; testing it before the number parse gives the reason
  // instead of "not a number".
  if (found->second == "-") {
    return platform::ReportFailure(
        error, expected + ", but " + command.path + " is - (" + WhyUnknown(command.path) + ")");
  }
  const std::optional<double> value = ParseDecimal(found->second);
  if (!value) {
    return platform::ReportFailure(
        error, expected + ", but " + command.path + " is " + found->second + ", not a number");
  }
  // Works on the figure's printed text, rounding included: for "lost == 0" and a value of "3", 3
  // == 0 is false and the message ends in "got 3".
  if (!Compare(*value, command.first, command.number)) {
    return platform::ReportFailure(error, expected + ", got " + found->second);
  }
  return true;
}

}  // namespace launcher
