// The launcher's command line: the options record and its pure parser.
#include "launcher_options.h"

#include <string_view>

#include "text_numbers.h"

namespace launcher {
namespace {

// The limit covers a whole parse error, option name and echoed user text included. RunLauncher
// prints its "csi_app: " prefix on top of it.
constexpr std::size_t MESSAGE_MOST_BYTES = 200;

// Each handler reads one option's value into the record, or returns why it
// cannot; the caller puts the option's name in front.
using OptionHandler = std::string (*)(std::string_view value, LauncherOptions& options);

// Matching is exact and case-sensitive, so an empty value, as in "--display=", is refused too.
// There is no word for the automatic choice: it can only come from leaving the option out.
std::string ParseDisplayValue(std::string_view value, LauncherOptions& options) {
  if (value == "sdl") {
    options.display = DisplayChoice::Sdl;
  } else if (value == "headless") {
    options.display = DisplayChoice::Headless;
  } else {
    return "expected sdl or headless";
  }
  return {};
}

// Splits at the first 'x' and writes to the record only after both sides pass, so a bad value
// never leaves one side changed.
std::string ParseScreenValue(std::string_view value, LauncherOptions& options) {
  // Built up front because all three errors below quote it, and from the same constants the range
  // check uses, so the text and the check cannot drift apart.
  const std::string bounds = "WxH with each side " + std::to_string(OPTION_SCREEN_MIN_SIDE) +
                             ".." + std::to_string(OPTION_SCREEN_MAX_SIDE);
  const auto cross = value.find('x');
  if (cross == std::string_view::npos) return "expected " + bounds + ", e.g. 640x480";
  const auto width = ParseWholeNumber(value.substr(0, cross));
  const auto height = ParseWholeNumber(value.substr(cross + 1));
  if (!width || !height) return "expected " + bounds + ", e.g. 640x480";
  // The range check runs on the wide values, before the casts to int below, so a huge number is
  // refused instead of being truncated into range. The error names the first offending side, width
  // before height.
  for (long long side : {*width, *height}) {
    if (side < OPTION_SCREEN_MIN_SIDE || side > OPTION_SCREEN_MAX_SIDE) {
      return "expected " + bounds + ", got " + std::to_string(side);
    }
  }
  options.screenWidth = static_cast<int>(*width);
  options.screenHeight = static_cast<int>(*height);
  return {};
}

// "fps=N" or "drop=N" after "sim:", each at most once.
std::string ParseSimSetting(std::string_view setting, CameraChoice& camera, bool& sawFps,
                            bool& sawDrop) {
  // With no '=', substr(0, npos) makes name the whole setting; the npos test that follows still
  // rejects a bare "fps".
  const auto equals = setting.find('=');
  const std::string_view name = setting.substr(0, equals);
  if (equals == std::string_view::npos || (name != "fps" && name != "drop")) {
    return "unknown sim setting '" + std::string(setting) + "' (expected fps=N or drop=N)";
  }
  // Binds to the caller's own flag, so setting it here is what makes a second "fps=" later in the
  // same value an error.
  bool& seen = name == "fps" ? sawFps : sawDrop;
  if (seen) return "sim setting " + std::string(name) + " given twice";
  seen = true;
  // Each setting has its own upper bound, and both accept 0. The number is narrowed to int only
  // after this bound has been checked.
  const long long most = name == "fps" ? OPTION_FPS_MAX : OPTION_DROP_MAX;
  const auto number = ParseWholeNumber(setting.substr(equals + 1));
  if (!number || *number < 0 || *number > most) {
    return std::string(name) + " must be a whole number 0.." + std::to_string(most) + ", got '" +
           std::string(setting.substr(equals + 1)) + "'";
  }
  (name == "fps" ? camera.framesPerSecond : camera.dropEvery) = static_cast<int>(*number);
  return {};
}

// Works on a fresh CameraChoice and stores it only on success. A repeated --camera therefore
// replaces the earlier one entirely: "sim:fps=5" followed by "sim" ends with the default rate, not
// 5.
std::string ParseCameraValue(std::string_view value, LauncherOptions& options) {
  CameraChoice camera;
  if (value == "null") {
    camera.kind = CameraKind::Null;
  } else if (value == "none") {
    camera.kind = CameraKind::None;
  } else if (value.starts_with("raw:")) {
    camera.kind = CameraKind::Raw;
    camera.rawPath = value.substr(4);  // the rest, colons and all, is the path
    if (camera.rawPath.empty()) return "raw needs a file: raw:PATH";
  } else if (value == "sim" || value.starts_with("sim:")) {
    camera.kind = CameraKind::Sim;
    bool sawFps = false;
    bool sawDrop = false;
    // Keeps the leading ':' when there are settings. "sim:fps=15:drop=4" leaves ":fps=15:drop=4";
    // the first pass takes "fps=15" and leaves ":drop=4", the second takes "drop=4" and leaves
    // nothing. Plain "sim" skips the loop, while "sim:" or a trailing ':' yields an empty setting,
    // which is refused.
    std::string_view rest = value.substr(3);
    while (!rest.empty()) {
      rest.remove_prefix(1);  // the ':' before each setting
      const auto colon = rest.find(':');
      const std::string_view setting = rest.substr(0, colon);
      if (std::string error = ParseSimSetting(setting, camera, sawFps, sawDrop); !error.empty()) {
        return error;
      }
      // The colon stays at the front of rest, because the next pass strips one character
      // unconditionally.
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
    }
  } else {
    return "expected sim[:fps=N][:drop=N], null, raw:PATH or none";
  }
  options.camera = camera;
  return {};
}

// Checks only that a value is present; the file itself is opened later by ScriptFile, which also
// gives "-" its meaning.
std::string ParseScriptValue(std::string_view value, LauncherOptions& options) {
  if (value.empty()) return "expected a file, or - for standard input";
  options.scriptPath = value;
  return {};
}

struct OptionRow {
  std::string_view name;
  OptionHandler handler;  // null: a flag that takes no value
};

// Names are stored without the leading "--". A new option needs a row here and its text in
// LauncherUsage, which is not generated from this table.
constexpr OptionRow OPTION_TABLE[] = {
    {"display", ParseDisplayValue},
    {"screen", ParseScreenValue},
    {"camera", ParseCameraValue},
    {"script", ParseScriptValue},
    {"help", nullptr},
};

// Whole names only, so an abbreviation such as "--disp" is unknown. The pointer refers to the
// static table and stays valid.
const OptionRow* FindOption(std::string_view name) {
  for (const OptionRow& row : OPTION_TABLE) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// Goes left to right and stops at the first error, with earlier options already in the record, so
// callers must check for an error before using it. When an option is repeated, the later value
// wins.
OptionsResult ParseArguments(const std::vector<std::string>& arguments) {
  OptionsResult result;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string_view argument = arguments[index];
    // A bare "--" is refused like any stray word; it does not end the options.
    if (!argument.starts_with("--") || argument.size() == 2) {
      result.error = "unexpected argument '" + std::string(argument) + "'";
      return result;
    }
    const auto equals = argument.find('=');
    // Without '=', equals - 2 is still a huge count, which substr clamps to the end, so "--help"
    // gives "help". "--screen=640x480" gives 9 - 2 = 7 characters, "screen" being cut at the '='
    // found at index 8: 8 - 2 = 6.
    const std::string_view name = argument.substr(2, equals - 2);
    const OptionRow* row = FindOption(name);
    const std::string spelled = "--" + std::string(name);
    if (!row) {
      result.error = "unknown option " + spelled;
      return result;
    }
    if (!row->handler) {
      if (equals != std::string_view::npos) {
        result.error = spelled + " takes no value";
        return result;
      }
      // Help is the one row without a handler, so this branch sets it directly; a second flag
      // would need telling apart here. Parsing goes on, so a bad option after --help is still an
      // error.
      result.options.help = true;
      continue;
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = argument.substr(equals + 1);
    } else if (index + 1 < arguments.size() && !arguments[index + 1].starts_with("--")) {
      // Takes the next argument as the value and steps over it. "--script -" works because a
      // single dash is allowed, but a value that starts with "--" must be joined with '='.
      value = arguments[++index];
    } else {
      result.error = spelled + " needs a value";
      return result;
    }
    if (std::string why = row->handler(value, result.options); !why.empty()) {
      // Always shown in the '=' form, even if the value was a separate argument: "--display foo"
      // reports "--display=foo: expected sdl or headless".
      result.error = spelled + "=" + std::string(value) + ": " + why;
      return result;
    }
  }
  return result;
}

}  // namespace

OptionsResult ParseLauncherOptions(const std::vector<std::string>& arguments) {
  OptionsResult result = ParseArguments(arguments);
  // What the user typed may hold line breaks or be very long; the message stays one line.
  if (!result.error.empty()) result.error = Printable(result.error, MESSAGE_MOST_BYTES);
  return result;
}

std::string LauncherUsage() {
  // Ranges and defaults are typed out here, while the parser uses the OPTION_ constants, so a
  // changed limit must be edited in both places.
  return "usage: csi_app [OPTION]...\n"
         "Runs the camera viewer on the stand-in platform.\n"
         "\n"
         "  --display=sdl|headless   where the screen goes; default sdl when a display is\n"
         "                           reachable (DISPLAY or WAYLAND_DISPLAY), else headless\n"
         "  --screen=WxH             size of the screen surface, each side 64..4096;\n"
         "                           default 640x480; the main window covers it\n"
         "  --camera=KIND            what answers as the camera device CXM1:\n"
         "                             sim[:fps=N][:drop=N]  simulated sensor (default sim,\n"
         "                                 fps 0..1000, default 30, 0 = unpaced; drop=N makes\n"
         "                                 every Nth read deliver nothing, 0 = never)\n"
         "                             null      accepts every request, delivers nothing\n"
         "                             raw:PATH  replays the file's bytes as frames, looping\n"
         "                             none      no camera device at all\n"
         "  --script=PATH|-          play input from a file or standard input, one command\n"
         "                           a line; when a headless script ends, the window closes\n"
         "  --help                   show this text and exit\n"
         "\n"
         "Script commands (blank lines and lines starting with # are skipped):\n"
         "  key K            press and release key K: a letter or digit, / [ ], or a\n"
         "                   virtual-key code 1..254 such as 0xBF or 191\n"
         "  click X Y        press and release the mouse button at screen point X,Y\n"
         "  frames N         wait until N (1..100000) more pictures have been drawn;\n"
         "                   fails once 10 s pass without a new picture\n"
         "  sleep MS         wait MS (0..600000) milliseconds\n"
         "  screenshot PATH  write the screen as an 8-bit RGB PNG\n"
         "  close            close the main window as a user would\n"
         "\n"
         "Exit status: 0 only when the viewer ended by itself and every script command\n"
         "ran; 1 when the script failed or did not run to its end; 2 for a bad option or\n"
         "a launcher error; 128+N when signal N ended it; else the viewer's own result\n"
         "(e.g. 252 for -4).\n";
}

}  // namespace launcher
