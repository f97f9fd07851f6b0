// The script language: one command a line, as one table of commands (name,
// usage, parser, action), and its line parser. Usage text, errors, --help,
// the runner and the fuzz target all read the table.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

class ProgramEnd;
struct ScriptLimits;

enum class ScriptCommandKind {
  Key,         // first = virtual-key code
  Click,       // first, second = screen point
  Frames,      // first = how many more pictures
  Sleep,       // first = milliseconds
  Screenshot,  // path
  Close,
  Stats,         // the current figures line to standard output
  Expect,        // path = figure's key, first = ExpectOperator, number
  LatencyProbe,  // first = flashes; the probe's line to standard output
  Picture,       // the picture line to standard output
  Sweep,         // first = frames in each mode
  Cycles,        // first = starts and stops of capture
};

struct ScriptCommand {
  ScriptCommandKind kind = ScriptCommandKind::Close;
  int first = 0;
  int second = 0;
  std::string path;
  double number = 0;
  bool operator==(const ScriptCommand&) const = default;
};

inline constexpr int SCRIPT_KEY_MIN = 1;
inline constexpr int SCRIPT_KEY_MAX = 254;
inline constexpr int SCRIPT_FRAMES_MAX = 100000;
inline constexpr int SCRIPT_SLEEP_MAX_MS = 600000;
inline constexpr int SCRIPT_LATENCY_FLASHES_MAX = 10000;
inline constexpr int SCRIPT_SWEEP_FRAMES_MAX = 10000;
inline constexpr int SCRIPT_CYCLES_MAX = 10000;

// What a command's parser reads: the words after its name (as many as its
// row says), the rest of the line after the name as written, spaces around
// it trimmed, and the screen that points must lie on.
struct ScriptWords {
  std::vector<std::string_view> arguments;
  std::string_view rest;
  int screenWidth = 0;
  int screenHeight = 0;
};

// A row's count of arguments when the rest of the line is one (a path).
inline constexpr int SCRIPT_REST_OF_LINE = -1;

struct ScriptCommandRow {
  std::string_view name;
  ScriptCommandKind kind;
  std::string_view usage;  // "click X Y", as errors and --help show it
  int arguments;           // the words after the name, or SCRIPT_REST_OF_LINE
  // --help's text beside the usage; each '\n' starts a line under it.
  std::string_view help;
  // The arguments into *command, or false with why in error.
  bool (*parse)(const ScriptWords& words, ScriptCommand* command, std::string* error);
  // Runs the command against the program; false with why in error.
  bool (*run)(const ScriptCommand& command, const ScriptLimits& limits, const ProgramEnd& end,
              std::string* error);
  // The command as a line that reads back the same.
  std::string (*write)(const ScriptCommand& command);
};

std::span<const ScriptCommandRow> ScriptCommands();
// Null when no command has the name.
const ScriptCommandRow* FindScriptCommand(std::string_view name);
const ScriptCommandRow& FindScriptCommand(ScriptCommandKind kind);

// The script commands' part of --help, its heading first.
std::string ScriptCommandsHelp();

// Parses one line (without its newline) into *command, which is none for a
// blank or comment line. Click points must lie on a screen of the given
// size. When the line is not a command returns false, leaves *command alone
// and fills error (when given) with one line saying why. Pure.
bool ParseScriptLine(std::string_view text, int screenWidth, int screenHeight,
                     std::optional<ScriptCommand>* command, std::string* error);

}  // namespace launcher
