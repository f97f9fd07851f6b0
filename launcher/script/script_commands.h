// The script language: one command a line, and its pure line parser.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace launcher {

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

// The comparisons of `expect KEY OP NUMBER`, in the order of their table.
enum class ExpectOperator { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };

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

// Parses one line (without its newline) into *command, which is none for a
// blank or comment line. Click points must lie on a screen of the given
// size. When the line is not a command returns false, leaves *command alone
// and fills error (when given) with one line saying why. Pure.
// "lost == 0": an expectation as the user wrote it, for its messages.
std::string DescribeExpectation(const ScriptCommand& command);
// True when `figures` (key and value pairs, as the figures line lists them)
// meets the expectation; otherwise false with why in error: "expected lost
// == 0, got 3", or why the figure has no number to compare.
bool MeetsExpectation(const ScriptCommand& command,
                      const std::vector<std::pair<std::string, std::string>>& figures,
                      std::string* error);

bool ParseScriptLine(std::string_view text, int screenWidth, int screenHeight,
                     std::optional<ScriptCommand>* command, std::string* error);

}  // namespace launcher
