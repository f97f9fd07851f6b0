// Fuzzes the launcher's script-line parser with random lines and screen
// sizes: it must never crash, must explain every refusal in one line, and
// every command it accepts must be within bounds and read back the same.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <options/launcher_options.h>
#include <script/script_commands.h>

#include "fuzz_input.h"

namespace {

using launcher::ScriptCommand;

// What an accepted command must hold beyond reading back the same, by the
// command's name in the table; a command without a row here is held to the
// round trip alone.
struct BoundsRow {
  std::string_view name;
  bool (*holds)(const ScriptCommand& command, int width, int height);
};
constexpr BoundsRow BOUNDS[] = {
    {"key",
     [](const ScriptCommand& command, int, int) {
       return command.first >= launcher::SCRIPT_KEY_MIN &&
              command.first <= launcher::SCRIPT_KEY_MAX;
     }},
    {"click",
     [](const ScriptCommand& command, int width, int height) {
       return command.first >= 0 && command.first < width && command.second >= 0 &&
              command.second < height;
     }},
    {"frames",
     [](const ScriptCommand& command, int, int) {
       return command.first >= 1 && command.first <= launcher::SCRIPT_FRAMES_MAX;
     }},
    {"sleep",
     [](const ScriptCommand& command, int, int) {
       return command.first >= 0 && command.first <= launcher::SCRIPT_SLEEP_MAX_MS;
     }},
    // A path is data: no NUL or other control character ever names a file.
    {"screenshot",
     [](const ScriptCommand& command, int, int) {
       return !command.path.empty() &&
              std::all_of(command.path.begin(), command.path.end(), [](char each) {
                const auto byte = static_cast<unsigned char>(each);
                return byte >= 0x20 && byte != 0x7F;
              });
     }},
    {"expect",
     [](const ScriptCommand& command, int, int) {
       return command.first >= 0 && command.first < 6 && !command.path.empty() &&
              std::isfinite(command.number);
     }},
    {"latency-probe",
     [](const ScriptCommand& command, int, int) {
       return command.first >= 1 && command.first <= launcher::SCRIPT_LATENCY_FLASHES_MAX;
     }},
};

void CheckCommand(const ScriptCommand& command, int width, int height) {
  const launcher::ScriptCommandRow& row = launcher::FindScriptCommand(command.kind);
  FUZZ_CHECK(row.kind == command.kind);
  for (const BoundsRow& bounds : BOUNDS) {
    if (bounds.name == row.name && !bounds.holds(command, width, height)) {
      fuzz::Fail("the accepted %s command is out of its bounds", std::string(row.name).c_str());
    }
  }
  const std::string written = row.write(command);
  std::optional<ScriptCommand> again;
  std::string error;
  if (!launcher::ParseScriptLine(written, width, height, &again, &error)) {
    fuzz::Fail("the accepted command, written as '%s', is refused: %s", written.c_str(),
               error.c_str());
  }
  FUZZ_CHECK(again && *again == command);
}

// Blank, or a comment: the only lines that are skipped.
bool IsSkippedLine(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t\r\v\f");
  return first == std::string_view::npos || line[first] == '#';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  const int width = static_cast<int>(
      input.Between(launcher::OPTION_SCREEN_MIN_SIDE, launcher::OPTION_SCREEN_MAX_SIDE));
  const int height = static_cast<int>(
      input.Between(launcher::OPTION_SCREEN_MIN_SIDE, launcher::OPTION_SCREEN_MAX_SIDE));
  // One line, as the script reader hands it over: without its line break.
  std::string line = input.Rest();
  line = line.substr(0, line.find('\n'));

  std::optional<ScriptCommand> command;
  std::string error;
  if (!launcher::ParseScriptLine(line, width, height, &command, &error)) {
    FUZZ_CHECK(!command);
    FUZZ_CHECK(error.find('\n') == std::string::npos);
    return 0;
  }
  if (!command) {
    FUZZ_CHECK(IsSkippedLine(line));
    return 0;
  }
  FUZZ_CHECK(!IsSkippedLine(line));
  CheckCommand(*command, width, height);
  return 0;
}
