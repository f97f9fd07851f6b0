// The script language: one command a line, and its pure line parser.
#include "script/script_commands.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <utility>
#include <vector>

#include <report_failure.h>
#include "options/text_numbers.h"
#include "outputs/run_stats.h"

namespace launcher {
namespace {

constexpr std::size_t MESSAGE_MOST_BYTES = 200;

constexpr std::string_view SCRIPT_SPACES = " \t\r\v\f";

// Keys that are neither letters nor digits but have a character of their own
// on the keyboard the tool was made for (US layout).
struct KeyNameRow {
  std::string_view name;
  int code;
};
constexpr KeyNameRow SCRIPT_KEY_NAMES[] = {
    {"/", 0xBF},  // VK_OEM_2
    {"[", 0xDB},  // VK_OEM_4
    {"]", 0xDD},  // VK_OEM_6
};

std::string_view TrimSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(SCRIPT_SPACES);
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(SCRIPT_SPACES);
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  while (true) {
    const auto start = text.find_first_not_of(SCRIPT_SPACES);
    if (start == std::string_view::npos) {
      return words;
    }
    text.remove_prefix(start);
    const auto end = text.find_first_of(SCRIPT_SPACES);
    words.push_back(text.substr(0, end));
    if (end == std::string_view::npos) {
      return words;
    }
    text.remove_prefix(end);
  }
}

// Each parser below stores the command it read in *command, or returns false
// with why in *error.
bool Command(std::optional<ScriptCommand>* command, ScriptCommandKind kind, int first = 0,
             int second = 0, std::string path = {}) {
  *command = ScriptCommand{kind, first, second, std::move(path)};
  return true;
}

// A number within [least, most] in *value, or false with why.
bool ReadBounded(std::string_view word, long long least, long long most, std::string_view what,
                 int* value, std::string* error) {
  const auto number = ParseWholeNumber(word);
  if (!number || *number < least || *number > most) {
    return platform::ReportFailure(error, std::string(what) + " must be " + std::to_string(least) +
                                              ".." + std::to_string(most) + ", got '" +
                                              std::string(word) + "'");
  }
  *value = static_cast<int>(*number);
  return true;
}

bool ParseKey(std::string_view word, std::optional<ScriptCommand>* command, std::string* error) {
  if (word.size() == 1) {
    const char letter = word[0];
    if (letter >= 'a' && letter <= 'z') {
      return Command(command, ScriptCommandKind::Key, letter - 'a' + 'A');
    }
    if ((letter >= 'A' && letter <= 'Z') || (letter >= '0' && letter <= '9')) {
      return Command(command, ScriptCommandKind::Key, letter);
    }
  }
  for (const KeyNameRow& row : SCRIPT_KEY_NAMES) {
    if (row.name == word) {
      return Command(command, ScriptCommandKind::Key, row.code);
    }
  }
  const auto code = ParseWholeNumber(word, true);
  if (!code || *code < SCRIPT_KEY_MIN || *code > SCRIPT_KEY_MAX) {
    return platform::ReportFailure(
        error, "key: expected a letter, a digit, / [ ] or a code 1..254 such as 0xBF, got '" +
                   std::string(word) + "'");
  }
  return Command(command, ScriptCommandKind::Key, static_cast<int>(*code));
}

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
  return "?";
}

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
  if (word.empty() || failure != std::errc{} || stop != end || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::string ShowNumber(double number) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", number);
  return text;
}

bool ParseExpect(const std::vector<std::string_view>& words, std::optional<ScriptCommand>* command,
                 std::string* error) {
  const std::string_view key = words[1];
  // The keys of the total line after a latency probe, which hold every key
  // of the live one, and the picture line's.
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
  const auto row =
      std::find_if(std::begin(EXPECT_OPERATORS), std::end(EXPECT_OPERATORS),
                   [&words](const ExpectOperatorRow& each) { return each.text == words[2]; });
  if (row == std::end(EXPECT_OPERATORS)) {
    return platform::ReportFailure(
        error, "expect: expected one of == != < <= > >=, got '" + std::string(words[2]) + "'");
  }
  const std::optional<double> number = ParseDecimal(words[3]);
  if (!number) {
    return platform::ReportFailure(
        error, "expect: expected a number such as 30 or 12.5, got '" + std::string(words[3]) + "'");
  }
  ScriptCommand expectation{ScriptCommandKind::Expect, static_cast<int>(row->op), 0,
                            std::string(key), *number};
  *command = std::move(expectation);
  return true;
}

bool ParseScriptWords(std::string_view text, int screenWidth, int screenHeight,
                      std::optional<ScriptCommand>* command, std::string* error) {
  const std::string_view line = TrimSpaces(text);
  if (line.empty() || line.front() == '#') {
    command->reset();
    return true;
  }
  const std::vector<std::string_view> words = SplitWords(line);
  const std::string_view name = words.front();
  const std::size_t arguments = words.size() - 1;
  auto expect = [&](std::size_t count, std::string_view usage) {
    if (arguments == count) {
      return true;
    }
    return platform::ReportFailure(
        error, std::string(name) +
                   (arguments < count ? ": missing argument" : ": too many arguments") +
                   " (usage: " + std::string(usage) + ")");
  };

  if (name == "key") {
    return expect(1, "key K") && ParseKey(words[1], command, error);
  }
  if (name == "click") {
    int x = 0;
    int y = 0;
    return expect(2, "click X Y") &&
           ReadBounded(words[1], 0, screenWidth - 1, "click: X", &x, error) &&
           ReadBounded(words[2], 0, screenHeight - 1, "click: Y", &y, error) &&
           Command(command, ScriptCommandKind::Click, x, y);
  }
  if (name == "frames") {
    int count = 0;
    return expect(1, "frames N") &&
           ReadBounded(words[1], 1, SCRIPT_FRAMES_MAX, "frames: N", &count, error) &&
           Command(command, ScriptCommandKind::Frames, count);
  }
  if (name == "sleep") {
    int milliseconds = 0;
    return expect(1, "sleep MS") &&
           ReadBounded(words[1], 0, SCRIPT_SLEEP_MAX_MS, "sleep: MS", &milliseconds, error) &&
           Command(command, ScriptCommandKind::Sleep, milliseconds);
  }
  if (name == "screenshot") {
    // The path is the rest of the line, so it may hold spaces.
    const std::string_view path = TrimSpaces(line.substr(name.size()));
    if (path.empty()) {
      return platform::ReportFailure(error,
                                     "screenshot: missing argument (usage: screenshot PATH)");
    }
    // The path is data: a NUL would cut it short and name another file.
    const bool hasControl = std::any_of(path.begin(), path.end(), [](char each) {
      const auto byte = static_cast<unsigned char>(each);
      return byte < 0x20 || byte == 0x7F;
    });
    if (hasControl) {
      return platform::ReportFailure(
          error,
          "screenshot: a path may not hold control characters, got '" + std::string(path) + "'");
    }
    return Command(command, ScriptCommandKind::Screenshot, 0, 0, std::string(path));
  }
  if (name == "close") {
    return expect(0, "close") && Command(command, ScriptCommandKind::Close);
  }
  if (name == "stats") {
    return expect(0, "stats") && Command(command, ScriptCommandKind::Stats);
  }
  if (name == "expect") {
    return expect(3, "expect KEY OP NUMBER") && ParseExpect(words, command, error);
  }
  if (name == "latency-probe") {
    int flashes = 0;
    return expect(1, "latency-probe N") &&
           ReadBounded(words[1], 1, SCRIPT_LATENCY_FLASHES_MAX, "latency-probe: N", &flashes,
                       error) &&
           Command(command, ScriptCommandKind::LatencyProbe, flashes);
  }
  if (name == "picture") {
    return expect(0, "picture") && Command(command, ScriptCommandKind::Picture);
  }
  if (name == "sweep") {
    int frames = 0;
    return expect(1, "sweep N") &&
           ReadBounded(words[1], 1, SCRIPT_SWEEP_FRAMES_MAX, "sweep: N", &frames, error) &&
           Command(command, ScriptCommandKind::Sweep, frames);
  }
  if (name == "cycles") {
    int count = 0;
    return expect(1, "cycles N") &&
           ReadBounded(words[1], 1, SCRIPT_CYCLES_MAX, "cycles: N", &count, error) &&
           Command(command, ScriptCommandKind::Cycles, count);
  }
  return platform::ReportFailure(
      error, "unknown command '" + std::string(name) +
                 "' (expected key, click, frames, sleep, screenshot, close, stats, expect, "
                 "latency-probe, picture, sweep or cycles)");
}

}  // namespace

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
  if (found->second == "-") {
    return platform::ReportFailure(
        error, expected + ", but " + command.path +
                   " is - (the camera gave no capture time to measure it from)");
  }
  const std::optional<double> value = ParseDecimal(found->second);
  if (!value) {
    return platform::ReportFailure(
        error, expected + ", but " + command.path + " is " + found->second + ", not a number");
  }
  if (!Compare(*value, command.first, command.number)) {
    return platform::ReportFailure(error, expected + ", got " + found->second);
  }
  return true;
}

bool ParseScriptLine(std::string_view text, int screenWidth, int screenHeight,
                     std::optional<ScriptCommand>* command, std::string* error) {
  std::optional<ScriptCommand> parsed;
  std::string why;
  if (!ParseScriptWords(text, screenWidth, screenHeight, &parsed, &why)) {
    // What the user typed may hold line breaks or be very long; the message stays one line.
    return platform::ReportFailure(error, Printable(why, MESSAGE_MOST_BYTES));
  }
  *command = std::move(parsed);
  return true;
}

}  // namespace launcher
