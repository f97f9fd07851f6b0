// The script line parser: every command, its arguments and their bounds.
#include <gtest/gtest.h>
#include <platform_seams.h>

#include <optional>
#include <string>
#include <vector>

#include "script/script_commands.h"

namespace {

using launcher::ParseScriptLine;
using launcher::ScriptCommand;
using Kind = launcher::ScriptCommandKind;

// Drives ParseScriptLine with tables of lines in three groups: those that give a command, those
// that are skipped and those that are refused with a reason. The parser's answer has two parts,
// its return value and the optional command, and a skipped line is the case of true with no
// command. Accepted commands are also written back as text and parsed again, which ties each row's
// write function to its parser. The last test walks the command table itself, so a new command is
// checked against the help and the error messages without a new row here.
constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 480;

// These builders fill the command in order: kind, two integers, text. What a command does not use
// stays 0 or empty, so that comparing whole commands also catches a value put in the wrong place.
ScriptCommand Key(int code) { return {Kind::Key, code, 0, {}}; }
ScriptCommand Click(int x, int y) { return {Kind::Click, x, y, {}}; }
ScriptCommand Frames(int count) { return {Kind::Frames, count, 0, {}}; }
ScriptCommand SleepFor(int milliseconds) { return {Kind::Sleep, milliseconds, 0, {}}; }
ScriptCommand Screenshot(std::string path) { return {Kind::Screenshot, 0, 0, std::move(path)}; }
ScriptCommand Close() { return {Kind::Close, 0, 0, {}}; }

struct GoodLine {
  std::string text;
  ScriptCommand expected;
};
// Names each table row in test listings by its line.
void PrintTo(const GoodLine& each, std::ostream* os) { *os << testing::PrintToString(each.text); }

class GoodScriptLines : public testing::TestWithParam<GoodLine> {
 protected:
  void SetUp() override { platform::ResetPlatform(); }
};

// Parses the line, compares the whole command, then sends it through the write function and the
// parser once more. The written text may differ from the original, as "key c" and "key C" are one
// command; only the command has to survive.
TEST_P(GoodScriptLines, ParseToTheCommand) {
  const auto& [text, expected] = GetParam();
  std::optional<ScriptCommand> command;
  std::string error;
  ASSERT_TRUE(ParseScriptLine(text, SCREEN_WIDTH, SCREEN_HEIGHT, &command, &error)) << error;
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(*command, expected);
  // Written back by its row of the table, it reads as the same command.
  const std::string written = launcher::FindScriptCommand(expected.kind).write(expected);
  std::optional<ScriptCommand> again;
  ASSERT_TRUE(ParseScriptLine(written, SCREEN_WIDTH, SCREEN_HEIGHT, &again, &error))
      << written << ": " << error;
  EXPECT_EQ(again, command) << written;
}

// Both ends of each numeric range are here: with a 640x480 screen "click 639 479" is the last
// pixel. The length of a key's argument decides how it is read: "key 0" is the digit's own code,
// 48, while "key 01" is the number 1. "key /", "key 0xBF" and "key 191" all give the same code.
INSTANTIATE_TEST_SUITE_P(
    Table, GoodScriptLines,
    testing::Values(
        // Letters become their upper-case codes, digits their own codes.
        GoodLine{"key C", Key('C')}, GoodLine{"key c", Key('C')}, GoodLine{"key z", Key('Z')},
        GoodLine{"key 0", Key('0')}, GoodLine{"key 9", Key('9')},
        // More than one character is a number, in decimal or hex.
        GoodLine{"key 0xBF", Key(0xBF)}, GoodLine{"key 0xdd", Key(0xDD)},
        GoodLine{"key 191", Key(191)}, GoodLine{"key 01", Key(1)}, GoodLine{"key 254", Key(254)},
        GoodLine{"key 0x01", Key(1)}, GoodLine{"key /", Key(0xBF)}, GoodLine{"key ]", Key(0xDD)},
        GoodLine{"key [", Key(0xDB)}, GoodLine{"click 0 0", Click(0, 0)},
        GoodLine{"click 639 479", Click(639, 479)}, GoodLine{"click 20 10", Click(20, 10)},
        GoodLine{"frames 1", Frames(1)}, GoodLine{"frames 100000", Frames(100000)},
        GoodLine{"sleep 0", SleepFor(0)}, GoodLine{"sleep 600000", SleepFor(600000)},
        GoodLine{"screenshot out.png", Screenshot("out.png")},
        GoodLine{"screenshot  my shots/a b.png  ", Screenshot("my shots/a b.png")},
        GoodLine{"close", Close()}, GoodLine{"stats", ScriptCommand{Kind::Stats, 0, 0, {}}},
        GoodLine{"latency-probe 1", ScriptCommand{Kind::LatencyProbe, 1, 0, {}}},
        GoodLine{"latency-probe 10000", ScriptCommand{Kind::LatencyProbe, 10000, 0, {}}},
        GoodLine{"picture", ScriptCommand{Kind::Picture, 0, 0, {}}},
        GoodLine{"sweep 5", ScriptCommand{Kind::Sweep, 5, 0, {}}},
        GoodLine{"sweep 10000", ScriptCommand{Kind::Sweep, 10000, 0, {}}},
        GoodLine{"cycles 1", ScriptCommand{Kind::Cycles, 1, 0, {}}},
        GoodLine{"expect luma_mean > 100", ScriptCommand{Kind::Expect, 4, 0, "luma_mean", 100}},
        GoodLine{"expect switch_ms < 500", ScriptCommand{Kind::Expect, 2, 0, "switch_ms", 500}},
        // Spacing around and between words does not matter; a CR from a
        // file written on another system is spacing too.
        GoodLine{"  \tclick\t1   2  ", Click(1, 2)}, GoodLine{"close\r", Close()},
        GoodLine{"key q\r", Key('Q')}));

class SkippedScriptLines : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { platform::ResetPlatform(); }
};

// Starts from a command that is already set, since an empty optional could not show whether the
// parser clears it.
TEST_P(SkippedScriptLines, AreNeitherCommandsNorErrors) {
  // A skipped line clears what the caller held.
  std::optional<ScriptCommand> command = ScriptCommand{};
  std::string error;
  EXPECT_TRUE(ParseScriptLine(GetParam(), SCREEN_WIDTH, SCREEN_HEIGHT, &command, &error)) << error;
  EXPECT_FALSE(command.has_value());
}

// Blank lines, a lone carriage return and comments, with or without spaces before the #. "#key C"
// shows that a command behind the # is not looked at.
INSTANTIATE_TEST_SUITE_P(Table, SkippedScriptLines,
                         testing::Values("", "   ", "\t", "\r", "# a comment", "   # indented",
                                         "#key C", "#"));

struct BadLine {
  std::string text;
  std::string mention;  // part of the one-line reason
};
// googletest finds this overload by the argument's type. PrintToString quotes and escapes the
// text, which keeps rows with control characters readable.
void PrintTo(const BadLine& each, std::ostream* os) { *os << testing::PrintToString(each.text); }

class BadScriptLines : public testing::TestWithParam<BadLine> {
 protected:
  void SetUp() override { platform::ResetPlatform(); }
};

// The mention need only occur somewhere in the reason, so a row can give just the part that
// matters to it. The reason itself has to stay on one line.
TEST_P(BadScriptLines, AreRefusedWithAReason) {
  const auto& [text, mention] = GetParam();
  std::optional<ScriptCommand> command;
  std::string error;
  EXPECT_FALSE(ParseScriptLine(text, SCREEN_WIDTH, SCREEN_HEIGHT, &command, &error));
  EXPECT_FALSE(command.has_value());
  EXPECT_NE(error.find(mention), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  // The reason is the caller's to ask for.
  EXPECT_FALSE(ParseScriptLine(text, SCREEN_WIDTH, SCREEN_HEIGHT, &command, nullptr));
}

// Values one step outside each range stand beside words that are no number at all; twenty nines
// also overflow 64 bits. The row with a NUL passes its length, 23, because a string built from the
// bare literal would end at the NUL. "press\x01" and "C" are separate literals, as the hex escape
// would otherwise take the C as a digit. A carriage return inside a path is refused, though one at
// the end of a line is spacing.
INSTANTIATE_TEST_SUITE_P(
    Table, BadScriptLines,
    testing::Values(
        BadLine{"press C", "unknown command 'press'"},
        BadLine{"press\x01"
                "C",
                "unknown command 'press\\x01C'"},
        BadLine{"KEY C", "unknown command 'KEY'"},
        BadLine{"key", "key: missing argument (usage: key K)"},
        BadLine{"key C D", "key: too many arguments"}, BadLine{"key 00", "got '00'"},
        BadLine{"key 255", "got '255'"}, BadLine{"key 0x100", "got '0x100'"},
        BadLine{"key -1", "got '-1'"}, BadLine{"key 0x", "got '0x'"},
        BadLine{"key 0x-1", "got '0x-1'"}, BadLine{"key !", "got '!'"},
        BadLine{"key shift", "got 'shift'"},
        BadLine{"click", "click: missing argument (usage: click X Y)"},
        BadLine{"click 5", "click: missing argument"},
        BadLine{"click 1 2 3", "click: too many arguments"},
        BadLine{"click 640 0", "click: X must be 0..639, got '640'"},
        BadLine{"click 0 480", "click: Y must be 0..479, got '480'"},
        BadLine{"click -1 0", "got '-1'"}, BadLine{"click x 0", "got 'x'"},
        BadLine{"click 1.5 0", "got '1.5'"}, BadLine{"frames", "frames: missing argument"},
        BadLine{"frames 0", "frames: N must be 1..100000, got '0'"},
        BadLine{"frames 100001", "got '100001'"}, BadLine{"frames 2 3", "too many arguments"},
        BadLine{"frames 0x10", "got '0x10'"}, BadLine{"sleep", "sleep: missing argument"},
        BadLine{"sleep -5", "sleep: MS must be 0..600000"}, BadLine{"sleep 600001", "got '600001'"},
        BadLine{"sleep 99999999999999999999", "got '9999"},
        BadLine{"screenshot", "screenshot: missing argument"},
        BadLine{"screenshot   ", "screenshot: missing argument"},
        // A path is data: a NUL would cut it short, a control character is never a file name.
        BadLine{std::string("screenshot /tmp/a\0b.png", 23),
                "control characters, got '/tmp/a\\x00b.png'"},
        BadLine{"screenshot /tmp/a\tb.png", "control characters, got '/tmp/a\\x09b.png'"},
        BadLine{"screenshot /tmp/a\x1b[2Jb.png", "control characters"},
        BadLine{"screenshot /tmp/a\x7f.png", "control characters"},
        BadLine{"screenshot /tmp/a\rb.png", "control characters"},
        BadLine{"close now", "close: too many arguments"},
        BadLine{"stats now", "stats: too many arguments"},
        BadLine{"latency-probe", "latency-probe: missing argument (usage: latency-probe N)"},
        BadLine{"latency-probe 0", "latency-probe: N must be 1..10000, got '0'"},
        BadLine{"latency-probe 10001", "got '10001'"},
        BadLine{"latency-probe 5 6", "latency-probe: too many arguments"},
        BadLine{"latency_probe 5", "unknown command 'latency_probe'"},
        BadLine{"picture now", "picture: too many arguments"},
        BadLine{"sweep", "sweep: missing argument (usage: sweep N)"},
        BadLine{"sweep 0", "sweep: N must be 1..10000, got '0'"},
        BadLine{"cycles 10001", "cycles: N must be 1..10000, got '10001'"},
        BadLine{"cycles 2 3", "cycles: too many arguments"}));

// The limits come from the size passed in: on a 64x64 screen 63 is the last valid coordinate on
// each axis, and the message shows that range.
TEST(ScriptClickBounds, FollowTheScreenSize) {
  std::optional<ScriptCommand> command;
  std::string error;
  EXPECT_TRUE(ParseScriptLine("click 63 63", 64, 64, &command, &error)) << error;
  EXPECT_FALSE(ParseScriptLine("click 64 0", 64, 64, &command, &error));
  EXPECT_EQ(error, "click: X must be 0..63, got '64'");
  EXPECT_FALSE(ParseScriptLine("click 0 64", 64, 64, &command, &error));
  EXPECT_EQ(error, "click: Y must be 0..63, got '64'");
}

// The table is the one list of commands: each row is found by its name and
// its kind, named in --help and in the message for an unknown command, and
// a line with too few or too many words gets its usage.
TEST(ScriptCommandTable, IsTheOneListHelpAndErrorsRead) {
  const std::string help = launcher::ScriptCommandsHelp();
  std::string unknown;
  // The refusal's text is needed for the loop below. No command is wanted, so null is passed for
  // it.
  EXPECT_FALSE(ParseScriptLine("nosuch", SCREEN_WIDTH, SCREEN_HEIGHT, nullptr, &unknown));
  for (const launcher::ScriptCommandRow& row : launcher::ScriptCommands()) {
    const std::string name(row.name);
    // Addresses are compared, not contents. Two rows sharing a name or a kind would fail, as a
    // lookup can return only one of them.
    EXPECT_EQ(launcher::FindScriptCommand(row.name), &row) << name;
    EXPECT_EQ(&launcher::FindScriptCommand(row.kind), &row) << name;
    EXPECT_TRUE(row.parse && row.run && row.write) << name;
    EXPECT_EQ(row.usage.substr(0, row.name.size()), row.name);
    const std::string usage(row.usage);
    // The space or line break after the usage stops a usage from matching as the beginning of a
    // longer one.
    EXPECT_TRUE(help.find("\n  " + usage + " ") != std::string::npos ||
                help.find("\n  " + usage + "\n") != std::string::npos)
        << name;
    EXPECT_NE(unknown.find(" " + name), std::string::npos) << unknown;
    std::string error;
    std::optional<ScriptCommand> command;
    // A command that takes the rest of the line cannot have too many words, so it is left out
    // here.
    if (row.arguments != launcher::SCRIPT_REST_OF_LINE) {
      std::string crowded = name;
      // The <= adds one word more than the command takes: click, with two arguments, becomes
      // "click 1 1 1".
      for (int word = 0; word <= row.arguments; ++word) {
        crowded += " 1";
      }
      EXPECT_FALSE(ParseScriptLine(crowded, SCREEN_WIDTH, SCREEN_HEIGHT, &command, &error));
      EXPECT_EQ(error, name + ": too many arguments (usage: " + usage + ")");
    }
    // A command without arguments is complete as its bare name, so there is nothing to miss.
    if (row.arguments > 0) {
      EXPECT_FALSE(ParseScriptLine(name, SCREEN_WIDTH, SCREEN_HEIGHT, &command, &error));
      EXPECT_EQ(error, name + ": missing argument (usage: " + std::string(row.usage) + ")");
    }
  }
}

}  // namespace
