// The script language: one command a line, and its pure line parser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace launcher {

enum class ScriptCommandKind {
  Key,         // first = virtual-key code
  Click,       // first, second = screen point
  Frames,      // first = how many more pictures
  Sleep,       // first = milliseconds
  Screenshot,  // path
  Close,
  Stats,         // the current figures line to standard output
  LatencyProbe,  // first = flashes; the probe's line to standard output
};

struct ScriptCommand {
  ScriptCommandKind kind = ScriptCommandKind::Close;
  int first = 0;
  int second = 0;
  std::string path;
  bool operator==(const ScriptCommand&) const = default;
};

inline constexpr int SCRIPT_KEY_MIN = 1;
inline constexpr int SCRIPT_KEY_MAX = 254;
inline constexpr int SCRIPT_FRAMES_MAX = 100000;
inline constexpr int SCRIPT_SLEEP_MAX_MS = 600000;
inline constexpr int SCRIPT_LATENCY_FLASHES_MAX = 10000;

// Parses one line (without its newline) into *command, which is none for a
// blank or comment line. Click points must lie on a screen of the given
// size. When the line is not a command returns false, leaves *command alone
// and fills error (when given) with one line saying why. Pure.
bool ParseScriptLine(std::string_view text, int screenWidth, int screenHeight,
                     std::optional<ScriptCommand>* command, std::string* error);

}  // namespace launcher
