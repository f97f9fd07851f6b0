// Fuzzes the launcher's script-line parser with random lines and screen
// sizes: it must never crash, must explain every refusal in one line, and
// every command it accepts must be within bounds and read back the same.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <options/launcher_options.h>
#include <script/script_commands.h>

#include "fuzz_input.h"

namespace {

using launcher::ScriptCommand;
using launcher::ScriptCommandKind;

// An expectation's number in the shortest text that reads back to the same
// double, so the round trip is exact.
std::string WriteNumber(double number) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, number);
  return std::string(text, result.ptr);
}

constexpr const char* EXPECT_OPERATOR_TEXT[] = {"==", "!=", "<", "<=", ">", ">="};

// The command as the line a script writer would type for it. A key is
// written as a hexadecimal code: "key 4" is the digit key, code 0x34.
std::string WriteCommand(const ScriptCommand& command) {
  switch (command.kind) {
    case ScriptCommandKind::Key: {
      char code[8];
      std::snprintf(code, sizeof code, "0x%X", static_cast<unsigned>(command.first));
      return std::string("key ") + code;
    }
    case ScriptCommandKind::Click:
      return "click " + std::to_string(command.first) + " " + std::to_string(command.second);
    case ScriptCommandKind::Frames:
      return "frames " + std::to_string(command.first);
    case ScriptCommandKind::Sleep:
      return "sleep " + std::to_string(command.first);
    case ScriptCommandKind::Screenshot:
      return "screenshot " + command.path;
    case ScriptCommandKind::Close:
      return "close";
    case ScriptCommandKind::Stats:
      return "stats";
    case ScriptCommandKind::Expect:
      return "expect " + command.path + " " + EXPECT_OPERATOR_TEXT[command.first] + " " +
             WriteNumber(command.number);
    case ScriptCommandKind::LatencyProbe:
      return "latency-probe " + std::to_string(command.first);
  }
  fuzz::Fail("a command of unknown kind %d", static_cast<int>(command.kind));
}

void CheckCommand(const ScriptCommand& command, int width, int height) {
  switch (command.kind) {
    case ScriptCommandKind::Key:
      FUZZ_CHECK(command.first >= launcher::SCRIPT_KEY_MIN);
      FUZZ_CHECK(command.first <= launcher::SCRIPT_KEY_MAX);
      break;
    case ScriptCommandKind::Click:
      FUZZ_CHECK(command.first >= 0 && command.first < width);
      FUZZ_CHECK(command.second >= 0 && command.second < height);
      break;
    case ScriptCommandKind::Frames:
      FUZZ_CHECK(command.first >= 1 && command.first <= launcher::SCRIPT_FRAMES_MAX);
      break;
    case ScriptCommandKind::Sleep:
      FUZZ_CHECK(command.first >= 0 && command.first <= launcher::SCRIPT_SLEEP_MAX_MS);
      break;
    case ScriptCommandKind::Screenshot:
      FUZZ_CHECK(!command.path.empty());
      // A path is data: no NUL or other control character ever names a file.
      for (const char each : command.path) {
        const auto byte = static_cast<unsigned char>(each);
        FUZZ_CHECK(byte >= 0x20 && byte != 0x7F);
      }
      break;
    case ScriptCommandKind::Expect:
      FUZZ_CHECK(command.first >= 0 && command.first < 6);
      FUZZ_CHECK(!command.path.empty());
      FUZZ_CHECK(std::isfinite(command.number));
      break;
    case ScriptCommandKind::LatencyProbe:
      FUZZ_CHECK(command.first >= 1 && command.first <= launcher::SCRIPT_LATENCY_FLASHES_MAX);
      break;
    case ScriptCommandKind::Close:
    case ScriptCommandKind::Stats:
      break;
  }
  const std::string written = WriteCommand(command);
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
