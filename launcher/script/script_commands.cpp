// The script language: one command a line, as one table, and its pure line
// parser.
#include "script/script_commands.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <report_failure.h>
#include "options/text_numbers.h"
#include "script/script_actions.h"
#include "script/script_expect.h"

namespace launcher {
namespace {

// Caps the whole message of a refused line, the names or usage text quoted in it included, not
// just the part the user typed.
constexpr std::size_t MESSAGE_MOST_BYTES = 200;

// Holds the carriage return, so a line that ends in CR LF loses its leftover \r before the last
// argument is read. A line feed is not in the set and would count as part of a word.
constexpr std::string_view SCRIPT_SPACES = " \t\r\v\f";

// Columns of --help: a command's usage, and its text beside and under it.
constexpr std::size_t HELP_USAGE_WIDTH = 17;
// Has to be as wide as the two blanks before a usage plus HELP_USAGE_WIDTH, 2 + 17 = 19, or
// continuation lines no longer stand under the text beside the usage.
constexpr std::string_view HELP_TEXT_INDENT = "                   ";

// Keys that are neither letters nor digits but have a character of their own
// on the keyboard the tool was made for (US layout).
struct KeyNameRow {
  std::string_view name;
  int code;
};
// Searched by whole word after single letters and digits and before numeric codes, so a row added
// here wins over a number spelled the same way.
constexpr KeyNameRow SCRIPT_KEY_NAMES[] = {
    {"/", 0xBF},  // VK_OEM_2
    {"[", 0xDB},  // VK_OEM_4
    {"]", 0xDD},  // VK_OEM_6
};

// The result is a view into text and lives no longer than the caller's buffer. Blanks between
// words stay as they are.
std::string_view TrimSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(SCRIPT_SPACES);
  if (first == std::string_view::npos) {
    // With nothing but blanks there is no first position to cut from, and substr would throw on
    // npos.
    return {};
  }
  const auto last = text.find_last_not_of(SCRIPT_SPACES);
  return text.substr(first, last - first + 1);
}

// Runs of blanks count as one separator and no word is ever empty: "  click  3 4 " gives click, 3
// and 4, and a blank text gives an empty list. The words are views into text, so they must not
// outlive it.
std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  while (true) {
    const auto start = text.find_first_not_of(SCRIPT_SPACES);
    if (start == std::string_view::npos) {
      return words;
    }
    text.remove_prefix(start);
    const auto end = text.find_first_of(SCRIPT_SPACES);
    // For the last word end is npos, which substr takes as "to the end". The test has to follow
    // before remove_prefix, which may not be given more than the view holds.
    words.push_back(text.substr(0, end));
    if (end == std::string_view::npos) {
      return words;
    }
    text.remove_prefix(end);
  }
}

// Replaces the whole command, so fields a kind does not use become 0 or empty instead of keeping
// earlier values. It returns true so that a parser can end in it or chain it after its checks with
// &&.
bool Store(ScriptCommand* command, ScriptCommandKind kind, int first = 0, int second = 0,
           std::string path = {}) {
  *command = ScriptCommand{kind, first, second, std::move(path)};
  return true;
}

// A number within [least, most] in *value, or false with why.
bool ReadBounded(std::string_view word, long long least, long long most, std::string_view what,
                 int* value, std::string* error) {
  // The limits are checked on the wide number, before it is narrowed to int: a value too large for
  // int is refused and cannot wrap into the range.
  const auto number = ParseWholeNumber(word);
  if (!number || *number < least || *number > most) {
    return platform::ReportFailure(error, std::string(what) + " must be " + std::to_string(least) +
                                              ".." + std::to_string(most) + ", got '" +
                                              std::string(word) + "'");
  }
  *value = static_cast<int>(*number);
  return true;
}

// Tries a letter or digit first, then the named keys, then a numeric code. The order decides what
// a lone digit means: "key 5" is the digit key, code 0x35, while code 5 has to be written 0x5.
bool ParseKey(const ScriptWords& words, ScriptCommand* command, std::string* error) {
  const std::string_view word = words.arguments[0];
  if (word.size() == 1) {
    const char letter = word[0];
    if (letter >= 'a' && letter <= 'z') {
      // Virtual-key codes of letters are their upper-case ASCII codes, so q and Q are the same
      // key: 'q' (0x71) becomes 0x51. No shift is implied by typing a capital.
      return Store(command, ScriptCommandKind::Key, letter - 'a' + 'A');
    }
    if ((letter >= 'A' && letter <= 'Z') || (letter >= '0' && letter <= '9')) {
      return Store(command, ScriptCommandKind::Key, letter);
    }
  }
  for (const KeyNameRow& row : SCRIPT_KEY_NAMES) {
    if (row.name == word) {
      return Store(command, ScriptCommandKind::Key, row.code);
    }
  }
  const auto code = ParseWholeNumber(word, true);
  if (!code || *code < SCRIPT_KEY_MIN || *code > SCRIPT_KEY_MAX) {
    return platform::ReportFailure(
        error, "key: expected a letter, a digit, / [ ] or a code 1..254 such as 0xBF, got '" +
                   std::string(word) + "'");
  }
  return Store(command, ScriptCommandKind::Key, static_cast<int>(*code));
}

bool ParseClick(const ScriptWords& words, ScriptCommand* command, std::string* error) {
  int x = 0;
  int y = 0;
  // The && chain stops at the first bad number, so the error names X when both are wrong and
  // command is stored only when both fit. On a screen 640 wide X may be 0..639; a width of 0
  // leaves the range 0..-1, which refuses every X.
  return ReadBounded(words.arguments[0], 0, words.screenWidth - 1, "click: X", &x, error) &&
         ReadBounded(words.arguments[1], 0, words.screenHeight - 1, "click: Y", &y, error) &&
         Store(command, ScriptCommandKind::Click, x, y);
}

// A command whose one argument is a number within [least, most].
template <ScriptCommandKind KIND, int LEAST, int MOST>
bool ParseCount(const ScriptWords& words, ScriptCommand* command, std::string* error) {
  // The name and placeholder in the error come from the command's own row: the usage "sleep MS" is
  // cut after its last blank, giving "sleep: MS must be ...". The usage of a row parsed this way
  // must therefore end in the placeholder of its number.
  const ScriptCommandRow& row = FindScriptCommand(KIND);
  const std::string what =
      std::string(row.name) + ": " + std::string(row.usage.substr(row.usage.rfind(' ') + 1));
  int count = 0;
  return ReadBounded(words.arguments[0], LEAST, MOST, what, &count, error) &&
         Store(command, KIND, count);
}

// Takes words.rest, not the split words, so blanks inside the path survive exactly: "screenshot my
// shot.png" names a file with two blanks. Quotes are not removed and become part of the name.
bool ParseScreenshot(const ScriptWords& words, ScriptCommand* command, std::string* error) {
  // The path is the rest of the line, so it may hold spaces.
  const std::string_view path = words.rest;
  // The path is data: a NUL would cut it short and name another file.
  const bool hasControl = std::any_of(path.begin(), path.end(), [](char each) {
    // Where char is signed, a byte of a UTF-8 name such as 0xC3 is negative and would pass for a
    // control character below 0x20; as unsigned it is let through.
    const auto byte = static_cast<unsigned char>(each);
    return byte < 0x20 || byte == 0x7F;
  });
  if (hasControl) {
    return platform::ReportFailure(
        error,
        "screenshot: a path may not hold control characters, got '" + std::string(path) + "'");
  }
  return Store(command, ScriptCommandKind::Screenshot, 0, 0, std::string(path));
}

// Needs no check of its own: the row says 0 arguments, and ParseScriptWords refuses extra words
// before any parser runs.
template <ScriptCommandKind KIND>
bool ParseBare(const ScriptWords&, ScriptCommand* command, std::string*) {
  return Store(command, KIND);
}

// The command's name and its first number, e.g. "frames 10".
std::string WriteCount(const ScriptCommand& command) {
  return std::string(FindScriptCommand(command.kind).name) + " " + std::to_string(command.first);
}

// For commands without arguments, whose name alone is a line that parses back to the same command.
std::string WriteName(const ScriptCommand& command) {
  return std::string(FindScriptCommand(command.kind).name);
}

// In the order --help lists them. A new command is a kind, a row here and
// its action (script_actions.h); the parser, --help, the messages, the
// runner and the fuzz target's round trip take it from the row.
constexpr ScriptCommandRow SCRIPT_COMMANDS[] = {
    {"key", ScriptCommandKind::Key, "key K", 1,
     "press and release key K: a letter or digit, / [ ], or a\n"
     "virtual-key code 1..254 such as 0xBF or 191",
     ParseKey,
     [](const ScriptCommand& command, const ScriptLimits& limits, const ProgramEnd& end,
        std::string* error) { return PressKey(command.first, limits, end, error); },
     // As a code: "key 4" is the digit key, code 0x34.
     [](const ScriptCommand& command) {
       // The prefix "key 0x" takes 6 characters and a 32-bit value at most 8 hex digits, so with
       // the final NUL at most 15 of the 16 bytes are used.
       char code[16];
       std::snprintf(code, sizeof code, "key 0x%X", static_cast<unsigned>(command.first));
       return std::string(code);
     }},
    {"click", ScriptCommandKind::Click, "click X Y", 2,
     "press and release the mouse button at screen point X,Y", ParseClick,
     [](const ScriptCommand& command, const ScriptLimits& limits, const ProgramEnd& end,
        std::string* error) { return ClickAt(command.first, command.second, limits, end, error); },
     [](const ScriptCommand& command) {
       return "click " + std::to_string(command.first) + " " + std::to_string(command.second);
     }},
    {"frames", ScriptCommandKind::Frames, "frames N", 1,
     "wait until the camera delivered N (1..100000) more frames\n"
     "and they are drawn; fails after 10 s without one",
     ParseCount<ScriptCommandKind::Frames, 1, SCRIPT_FRAMES_MAX>,
     [](const ScriptCommand& command, const ScriptLimits& limits, const ProgramEnd& end,
        std::string* error) { return AwaitFrames(command.first, limits, end, error); },
     WriteCount},
    {"sleep", ScriptCommandKind::Sleep, "sleep MS", 1, "wait MS (0..600000) milliseconds",
     ParseCount<ScriptCommandKind::Sleep, 0, SCRIPT_SLEEP_MAX_MS>,
     [](const ScriptCommand& command, const ScriptLimits&, const ProgramEnd& end,
        std::string* error) { return SleepFor(command.first, end, error); },
     WriteCount},
    {"screenshot", ScriptCommandKind::Screenshot, "screenshot PATH", SCRIPT_REST_OF_LINE,
     "write the screen as an 8-bit RGB PNG", ParseScreenshot,
     [](const ScriptCommand& command, const ScriptLimits&, const ProgramEnd& end,
        std::string* error) { return TakeScreenshot(command.path, end, error); },
     [](const ScriptCommand& command) { return "screenshot " + command.path; }},
    {"close", ScriptCommandKind::Close, "close", 0, "close the main window as a user would",
     ParseBare<ScriptCommandKind::Close>,
     [](const ScriptCommand&, const ScriptLimits& limits, const ProgramEnd& end,
        std::string* error) { return CloseWindow(limits, end, error); },
     WriteName},
    {"stats", ScriptCommandKind::Stats, "stats", 0,
     "write the current figures line to standard output", ParseBare<ScriptCommandKind::Stats>,
     [](const ScriptCommand&, const ScriptLimits& limits, const ProgramEnd& end,
        std::string* error) {
       // WriteFigures calls figuresLine without testing it, so a run that set none has to fail
       // here.
       if (!limits.figuresLine) {
         return platform::ReportFailure(error, "stats: this run keeps no figures");
       }
       return WriteFigures(limits, end, error);
     },
     WriteName},
    {"expect", ScriptCommandKind::Expect, "expect KEY OP NUMBER", 3,
     "fail unless the figure KEY compares so with NUMBER\n"
     "(OP: == != < <= > >=), e.g. expect lost == 0",
     ParseExpectation,
     [](const ScriptCommand& command, const ScriptLimits& limits, const ProgramEnd&,
        std::string* error) { return CheckExpectation(command, limits, error); },
     WriteExpectation},
    {"latency-probe", ScriptCommandKind::LatencyProbe, "latency-probe N", 1,
     "flash the window N (1..10000) times, timing each (sdl only),\n"
     "and write the probe's summary to standard output",
     ParseCount<ScriptCommandKind::LatencyProbe, 1, SCRIPT_LATENCY_FLASHES_MAX>,
     [](const ScriptCommand& command, const ScriptLimits& limits, const ProgramEnd& end,
        std::string* error) { return ProbeLatency(command.first, limits, end, error); },
     WriteCount},
    {"picture", ScriptCommandKind::Picture, "picture", 0,
     "write the picture line (luma_mean ... blue_pct of the\n"
     "latest frame, over --check-region) to standard output",
     ParseBare<ScriptCommandKind::Picture>,
     [](const ScriptCommand&, const ScriptLimits& limits, const ProgramEnd& end,
        std::string* error) { return WritePicture(limits, end, error); },
     WriteName},
    {"sweep", ScriptCommandKind::Sweep, "sweep N", 1,
     "with the viewer's keys and buttons, every size in both\n"
     "formats, N (1..10000) frames each: a sweep: row per mode;\n"
     "fails after the table if a mode gave no frame in 10 s",
     ParseCount<ScriptCommandKind::Sweep, 1, SCRIPT_SWEEP_FRAMES_MAX>,
     [](const ScriptCommand& command, const ScriptLimits& limits, const ProgramEnd& end,
        std::string* error) { return SweepModes(command.first, limits, end, error); },
     WriteCount},
    {"cycles", ScriptCommandKind::Cycles, "cycles N", 1,
     "N (1..10000) starts and stops of capture, each stopped\n"
     "after its first frame; fails unless every one had it",
     ParseCount<ScriptCommandKind::Cycles, 1, SCRIPT_CYCLES_MAX>,
     [](const ScriptCommand& command, const ScriptLimits& limits, const ProgramEnd& end,
        std::string* error) { return CycleCapture(command.first, limits, end, error); },
     WriteCount},
};

// "key, click, ... or latency-probe".
std::string ListOfNames() {
  std::string list;
  for (std::size_t index = 0; index < std::size(SCRIPT_COMMANDS); ++index) {
    if (index > 0) {
      // The separator goes before a name, so the first gets none and the last gets " or ". Both
      // follow the table's size, and a new row needs no change here.
      list += index + 1 == std::size(SCRIPT_COMMANDS) ? " or " : ", ";
    }
    list += SCRIPT_COMMANDS[index].name;
  }
  return list;
}

// Has three results: false with why, true with a command, and true with command emptied for a
// blank or comment line. On false, command is left as it was.
bool ParseScriptWords(std::string_view text, int screenWidth, int screenHeight,
                      std::optional<ScriptCommand>* command, std::string* error) {
  const std::string_view line = TrimSpaces(text);
  // Only a # that is the first character after blanks starts a comment. Further on it is data:
  // "screenshot a#1.png" keeps its name, and "key 4 # four" has too many arguments. The empty test
  // must come first, since front() needs a character.
  if (line.empty() || line.front() == '#') {
    command->reset();
    return true;
  }
  const std::vector<std::string_view> words = SplitWords(line);
  const std::string_view name = words.front();
  const ScriptCommandRow* row = FindScriptCommand(name);
  if (!row) {
    return platform::ReportFailure(
        error, "unknown command '" + std::string(name) + "' (expected " + ListOfNames() + ")");
  }
  // The line is trimmed and so begins with the name; cutting off the name's length leaves just the
  // arguments, given both as words and as one unsplit text.
  const ScriptWords arguments{{words.begin() + 1, words.end()},
                              TrimSpaces(line.substr(name.size())),
                              screenWidth,
                              screenHeight};
  const auto given = static_cast<int>(arguments.arguments.size());
  // The parsers above read words.arguments[0] and [1] without asking how many there are; this
  // count is what allows it. "click 5" has 1 of 2 and is missing one, "click 1 2 3" has one too
  // many, and a rest-of-line command only has to have some text.
  const bool missing =
      row->arguments == SCRIPT_REST_OF_LINE ? arguments.rest.empty() : given < row->arguments;
  if (missing || (row->arguments != SCRIPT_REST_OF_LINE && given > row->arguments)) {
    return platform::ReportFailure(
        error, std::string(name) + (missing ? ": missing argument" : ": too many arguments") +
                   " (usage: " + std::string(row->usage) + ")");
  }
  // Parsed into a local, so a parser that fails part way leaves the caller's command alone.
  ScriptCommand parsed;
  if (!row->parse(arguments, &parsed, error)) {
    return false;
  }
  *command = std::move(parsed);
  return true;
}

}  // namespace

// The table is constant and lasts as long as the program, so the span and the row pointers and
// references from the lookups below may be kept.
std::span<const ScriptCommandRow> ScriptCommands() { return SCRIPT_COMMANDS; }

// Matches the exact spelling, case included: "Key" is unknown. The null result is what the line
// parser turns into the list of expected names.
const ScriptCommandRow* FindScriptCommand(std::string_view name) {
  for (const ScriptCommandRow& row : SCRIPT_COMMANDS) {
    if (row.name == name) {
      return &row;
    }
  }
  return nullptr;
}

const ScriptCommandRow& FindScriptCommand(ScriptCommandKind kind) {
  for (const ScriptCommandRow& row : SCRIPT_COMMANDS) {
    if (row.kind == kind) {
      return row;
    }
  }
  return SCRIPT_COMMANDS[0];  // unreachable: every kind has its row
}

std::string ScriptCommandsHelp() {
  std::string help = "Script commands (blank lines and lines starting with # are skipped):\n";
  for (const ScriptCommandRow& row : SCRIPT_COMMANDS) {
    // Text beside a usage starts in column 19: "key K" is 5 wide and gets 12 blanks. "expect KEY
    // OP NUMBER" is 20 wide and gets a line to itself, as would one of exactly 17, which would
    // leave no blank before the text.
    help += "  " + std::string(row.usage);
    // A long usage puts its text under it.
    help += row.usage.size() < HELP_USAGE_WIDTH
                ? std::string(HELP_USAGE_WIDTH - row.usage.size(), ' ')
                : "\n" + std::string(HELP_TEXT_INDENT);
    std::string_view text = row.help;
    // Each line break in a help text is followed by the indent. The piece after the last break is
    // added below the loop, so a text must not end in a break or an empty indented line appears.
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
      help += std::string(text.substr(0, end)) + "\n" + std::string(HELP_TEXT_INDENT);
      text.remove_prefix(end + 1);
    }
    help += std::string(text) + "\n";
  }
  return help;
}

// The caller has to look at command even on true: a blank or comment line succeeds and leaves it
// empty. On false it keeps its earlier value.
bool ParseScriptLine(std::string_view text, int screenWidth, int screenHeight,
                     std::optional<ScriptCommand>* command, std::string* error) {
  std::optional<ScriptCommand> parsed;
  // The reason is gathered here first, because it quotes the user's text raw and has to pass
  // through Printable before it reaches error.
  std::string why;
  if (!ParseScriptWords(text, screenWidth, screenHeight, &parsed, &why)) {
    // What the user typed may hold line breaks or be very long; the message stays one line.
    return platform::ReportFailure(error, Printable(why, MESSAGE_MOST_BYTES));
  }
  *command = std::move(parsed);
  return true;
}

}  // namespace launcher
