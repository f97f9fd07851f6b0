// The launcher's command line: the options record and its pure parser.
#include "options/launcher_options.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include <report_failure.h>
#include "options/record_pattern.h"
#include "options/text_numbers.h"

namespace launcher {
namespace {

// Room for the list of camera kinds with all their settings, which a wrong
// --camera is answered with; what the user typed is cut short at it.
constexpr std::size_t MESSAGE_MOST_BYTES = 320;

// Each handler reads one option's value into the record, or returns false
// and says why it cannot; the caller puts the option's name in front.
using OptionHandler = bool (*)(std::string_view value, LauncherOptions& options,
                               std::string* error);

// The word must match exactly, so SDL in capitals is refused; a refused word leaves
// options.display as it was.
bool ParseDisplayValue(std::string_view value, LauncherOptions& options, std::string* error) {
  if (value == "sdl") {
    options.display = DisplayChoice::Sdl;
  } else if (value == "headless") {
    options.display = DisplayChoice::Headless;
  } else {
    return platform::ReportFailure(error, "expected sdl or headless");
  }
  return true;
}

// Splits the value at its first x and turns each half into a number, so 640x480 gives 640 and 480.
// The record is written only after both sides have passed, so a refused size changes nothing.
bool ParseScreenValue(std::string_view value, LauncherOptions& options, std::string* error) {
  const std::string bounds = "WxH with each side " + std::to_string(OPTION_SCREEN_MIN_SIDE) + ".." +
                             std::to_string(OPTION_SCREEN_MAX_SIDE);
  const auto cross = value.find('x');
  if (cross == std::string_view::npos) {
    return platform::ReportFailure(error, "expected " + bounds + ", e.g. 640x480");
  }
  const auto width = ParseWholeNumber(value.substr(0, cross));
  const auto height = ParseWholeNumber(value.substr(cross + 1));
  if (!width || !height) {
    return platform::ReportFailure(error, "expected " + bounds + ", e.g. 640x480");
  }
  // The limits are tested on the wide numbers, before the casts to int below; testing afterwards
  // could let a huge side wrap into the allowed range. The message names the first side that
  // fails.
  for (long long side : {*width, *height}) {
    if (side < OPTION_SCREEN_MIN_SIDE || side > OPTION_SCREEN_MAX_SIDE) {
      return platform::ReportFailure(error, "expected " + bounds + ", got " + std::to_string(side));
    }
  }
  options.screenWidth = static_cast<int>(*width);
  options.screenHeight = static_cast<int>(*height);
  // The size alone cannot show that the user typed it, since --screen=640x480 equals the headless
  // default; this flag keeps the two cases apart.
  options.screenGiven = true;
  return true;
}

bool ParseCameraValue(std::string_view value, LauncherOptions& options, std::string* error) {
  return ParseCameraChoice(value, &options.camera, error);
}

// Only an empty value is refused. The path, or a lone -, is stored as typed and nothing is opened
// here, so a missing file is not noticed at this point.
bool ParseScriptValue(std::string_view value, LauncherOptions& options, std::string* error) {
  if (value.empty()) {
    return platform::ReportFailure(error, "expected a file, or - for standard input");
  }
  options.scriptPath = value;
  return true;
}

// Whether the folder exists is the launcher's check; this one reads nothing.
bool ParseRecordValue(std::string_view value, LauncherOptions& options, std::string* error) {
  if (!CheckRecordPattern(value, error)) {
    return false;
  }
  options.recordPattern = value;
  return true;
}

bool ParseZoomValue(std::string_view value, LauncherOptions& options, std::string* error) {
  const auto zoom = ParseWholeNumber(value);
  // The missing number is tested first, because *zoom may only be read when parsing gave one. The
  // range check then makes the cast to int below lossless; the other numeric options follow the
  // same order.
  if (!zoom || *zoom < 1 || *zoom > OPTION_ZOOM_MAX) {
    return platform::ReportFailure(error,
                                   "expected a whole number 1.." + std::to_string(OPTION_ZOOM_MAX));
  }
  options.zoom = static_cast<int>(*zoom);
  return true;
}

// The two words are the choices; anything else is a file (./none for a
// file of that name).
bool ParseDebugValue(std::string_view value, LauncherOptions& options, std::string*) {
  // Clearing first matters when the option is repeated: after --debug=run.log --debug=none the
  // target is Nowhere, and no stale run.log is left in the path.
  options.debugPath.clear();
  // --debug alone is standard error.
  if (value == "stderr" || value.empty()) {
    options.debug = DebugTarget::StandardError;
  } else if (value == "none") {
    options.debug = DebugTarget::Nowhere;
  } else {
    options.debug = DebugTarget::File;
    options.debugPath = value;
  }
  return true;
}

bool ParseFrameLogValue(std::string_view value, LauncherOptions& options, std::string* error) {
  if (value.empty()) {
    return platform::ReportFailure(error, "expected a file, or - for standard output");
  }
  options.frameLogPath = value;
  return true;
}

bool ParseReportValue(std::string_view value, LauncherOptions& options, std::string* error) {
  // The length test refuses a bare .svg, which is four characters with no name before it; a.svg,
  // at five, passes. The ending is compared exactly, so .SVG is refused.
  if (value.size() <= 4 || !value.ends_with(".svg")) {
    return platform::ReportFailure(error, "expected a file name ending in .svg");
  }
  options.reportPath = value;
  return true;
}

bool ParseJunitValue(std::string_view value, LauncherOptions& options, std::string* error) {
  // Same rule as for the report: .xml is four characters, so at least one more must come before
  // it.
  if (value.size() <= 4 || !value.ends_with(".xml")) {
    return platform::ReportFailure(error, "expected a file name ending in .xml");
  }
  options.junitPath = value;
  return true;
}

bool ParseSummaryValue(std::string_view value, LauncherOptions& options, std::string* error) {
  // The ending .json has five characters, one more than .svg or .xml, so the limit is 5 here;
  // a.json, at six, is the shortest kind of name that passes.
  if (value.size() <= 5 || !value.ends_with(".json")) {
    return platform::ReportFailure(error, "expected a file name ending in .json");
  }
  options.summaryPath = value;
  return true;
}

// The gateway's address, pushed to with HTTP; the path under it is the
// gateway's own (/metrics/job/...).
// A control byte (a NUL above all, which would cut the URL short where
// libcurl reads it) is refused with the white space.
bool ParsePushValue(std::string_view value, LauncherOptions& options, std::string* error) {
  const bool web = value.starts_with("http://") || value.starts_with("https://");
  const std::string_view rest = web ? value.substr(value.find("//") + 2) : std::string_view();
  // The cast to unsigned char is needed where char is signed: a byte of 0x80 or above would be
  // negative there, count as below the space, and make every non-ASCII letter look like a control
  // byte.
  const bool plain = std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= ' ' || byte == 0x7f;
  });
  if (!web || rest.empty() || rest.front() == '/' || !plain) {
    return platform::ReportFailure(error,
                                   "expected a Pushgateway's http:// or https:// URL, e.g. "
                                   "http://127.0.0.1:9091");
  }
  options.pushUrl = value;
  return true;
}

bool ParsePushIntervalValue(std::string_view value, LauncherOptions& options, std::string* error) {
  const auto seconds = ParseWholeNumber(value);
  // Zero is refused and does not mean off; pushing only at exit is what the user gets by leaving
  // the option out.
  if (!seconds || *seconds < 1 || *seconds > OPTION_PUSH_INTERVAL_MAX) {
    return platform::ReportFailure(
        error, "expected whole seconds 1.." + std::to_string(OPTION_PUSH_INTERVAL_MAX));
  }
  options.pushIntervalSeconds = static_cast<int>(*seconds);
  return true;
}

bool ParseLogFormatValue(std::string_view value, LauncherOptions& options, std::string* error) {
  if (value == "text") {
    options.logFormat = LogFormat::Text;
  } else if (value == "json") {
    options.logFormat = LogFormat::Json;
  } else {
    return platform::ReportFailure(error, "expected text or json");
  }
  return true;
}

// Without a value (empty here), the default number of flashes.
bool ParseLatencyProbeValue(std::string_view value, LauncherOptions& options, std::string* error) {
  // Both --latency-probe and --latency-probe= arrive here as an empty value. An explicit 0 is
  // refused further down, so a probe that was asked for has at least one flash.
  if (value.empty()) {
    options.latencyFlashes = OPTION_LATENCY_FLASHES_DEFAULT;
    return true;
  }
  const auto flashes = ParseWholeNumber(value);
  if (!flashes || *flashes < 1 || *flashes > OPTION_LATENCY_FLASHES_MAX) {
    return platform::ReportFailure(
        error, "expected a number of flashes 1.." + std::to_string(OPTION_LATENCY_FLASHES_MAX));
  }
  options.latencyFlashes = static_cast<int>(*flashes);
  return true;
}

// Shared by --latency-region and --check-region. It cuts one number off the front of value in each
// round and fills region only after all four have passed, so a bad value leaves the earlier region
// in place.
bool ParseRegion(std::string_view value, CameraRegion& region, std::string* error) {
  const char* const expected = "expected X,Y,W,H in camera pixels, W and H at least 1";
  long long parts[4];
  for (int index = 0; index < 4; ++index) {
    const auto comma = value.find(',');
    // A comma must follow each of the first three numbers and must not follow the fourth. So 1,2,3
    // fails in the third round, where the comma is missing, and 1,2,3,4,5 fails in the fourth,
    // where one is left over.
    if ((comma == std::string_view::npos) != (index == 3)) {
      return platform::ReportFailure(error, expected);
    }
    // In the last round comma is npos, and substr(0, npos) takes all that is left, so the fourth
    // number needs no case of its own.
    const auto number = ParseWholeNumber(value.substr(0, comma));
    // The first two numbers are a position and may be 0; the last two are a size and start at 1.
    // Each number is bounded by itself, which keeps the casts to int below lossless; nothing here
    // compares the region with the actual picture.
    if (!number || *number < (index < 2 ? 0 : 1) ||
        *number > static_cast<long long>(RAW_FRAME_MAX_SIDE)) {
      return platform::ReportFailure(error, expected);
    }
    parts[index] = *number;
    // Drops the number just read and its comma: 10,20,300,200 becomes 20,300,200 after the first
    // round. The last round has no comma to step over, so the view is simply emptied.
    value = index < 3 ? value.substr(comma + 1) : std::string_view{};
  }
  region = {static_cast<int>(parts[0]), static_cast<int>(parts[1]), static_cast<int>(parts[2]),
            static_cast<int>(parts[3])};
  return true;
}

bool ParseLatencyRegionValue(std::string_view value, LauncherOptions& options, std::string* error) {
  return ParseRegion(value, options.latencyRegion, error);
}

bool ParseCheckRegionValue(std::string_view value, LauncherOptions& options, std::string* error) {
  return ParseRegion(value, options.checkRegion, error);
}

bool ParseWarmUpValue(std::string_view value, LauncherOptions& options, std::string* error) {
  const auto frames = ParseWholeNumber(value);
  // Unlike the zoom or the flashes, 0 is a valid count here, so a later --warm-up=0 can undo an
  // earlier one.
  if (!frames || *frames < 0 || *frames > OPTION_WARM_UP_MAX) {
    return platform::ReportFailure(
        error, "expected a number of frames 0.." + std::to_string(OPTION_WARM_UP_MAX));
  }
  options.warmUpFrames = static_cast<int>(*frames);
  return true;
}

// [ADDR:]PORT; the address is checked against this machine's when the
// server binds it.
bool ParseHttpValue(std::string_view value, LauncherOptions& options, std::string* error) {
  // The last colon is the separator, so that an IPv6 address keeps its own: ::1:8080 splits into
  // the address ::1 and the port 8080. Brackets, if typed, stay part of the address.
  const auto colon = value.rfind(':');
  const std::string_view address =
      colon == std::string_view::npos ? std::string_view{} : value.substr(0, colon);
  const auto port =
      ParseWholeNumber(colon == std::string_view::npos ? value : value.substr(colon + 1));
  // A colon with nothing before it, as in :8080, is refused instead of being read as the default
  // address; only a value without a colon, such as 8080, gets that default below.
  if (!port || *port < 0 || *port > 65535 || (colon != std::string_view::npos && address.empty())) {
    return platform::ReportFailure(
        error, "expected [ADDRESS:]PORT with PORT 0..65535 (0 picks a free one)");
  }
  // Port 0 is a real choice, so the port cannot tell whether the server was asked for. This flag
  // does, and CheckHttpNeeded relies on it.
  options.http = true;
  options.httpAddress = address.empty() ? OPTION_HTTP_DEFAULT_ADDRESS : std::string(address);
  options.httpPort = static_cast<int>(*port);
  return true;
}

bool ParseHttpFpsValue(std::string_view value, LauncherOptions& options, std::string* error) {
  const auto fps = ParseWholeNumber(value);
  if (!fps || *fps < 1 || *fps > OPTION_HTTP_FPS_MAX) {
    return platform::ReportFailure(
        error, "expected a whole number 1.." + std::to_string(OPTION_HTTP_FPS_MAX));
  }
  options.httpFps = static_cast<int>(*fps);
  // Lets CheckHttpNeeded notice the option even when the rate typed is the same as the default.
  options.httpFpsGiven = true;
  return true;
}

// The value is the path of a file, not the token itself, and the file is not read here. Refusing
// an empty path also lets CheckHttpNeeded take a non-empty httpTokenPath as the sign that the
// option was given.
bool ParseHttpTokenValue(std::string_view value, LauncherOptions& options, std::string* error) {
  if (value.empty()) {
    return platform::ReportFailure(error, "expected the path of a file that holds the token");
  }
  options.httpTokenPath = value;
  return true;
}

// The web side's other options mean nothing without it: a run that was
// meant to serve and does not is refused, not run silently.
bool CheckHttpNeeded(const LauncherOptions& options, std::string* error) {
  // Has to run after the whole command line is read, since --http may come after the options that
  // need it: --http-fps=10 --http=8080 is fine.
  if (options.http) {
    return true;
  }
  // Only the first match is named: with both --http-control and --http-token given, the message
  // speaks of --http-control. A new option that depends on the server needs its own test in this
  // chain.
  const char* given = options.httpFpsGiven             ? "--http-fps"
                      : options.httpControl            ? "--http-control"
                      : !options.httpTokenPath.empty() ? "--http-token"
                                                       : nullptr;
  if (!given) {
    return true;
  }
  return platform::ReportFailure(
      error,
      std::string(given) + " needs --http=[ADDR:]PORT: without the web server it does nothing");
}

// Decides where ParseArguments looks for a value. Only Required lets an option take the next
// argument as its value; Optional accepts one after = and nowhere else.
enum class OptionValue {
  None,      // a flag
  Required,  // --name=VALUE or --name VALUE
  Optional,  // --name or --name=VALUE (the handler sees "" for none)
};

// One option the parser knows, with its name written without the leading dashes. A null handler
// outranks the value field: ParseArguments deals with flags before it looks at value, so help
// takes no value although its row keeps the default Required.
struct OptionRow {
  std::string_view name;
  OptionHandler handler;  // null: a flag that takes no value
  OptionValue value = OptionValue::Required;
};

// A new option that takes a value needs a handler and a row here. A new flag also needs its own
// branch in ParseArguments, where a flag that is not named sets help. The text in LauncherUsage is
// written separately and must be kept in step by hand.
constexpr OptionRow OPTION_TABLE[] = {
    {"display", ParseDisplayValue},
    {"screen", ParseScreenValue},
    {"camera", ParseCameraValue},
    {"script", ParseScriptValue},
    {"help", nullptr},
    {"stats", nullptr},
    {"record", ParseRecordValue},
    {"version", nullptr},
    {"zoom", ParseZoomValue},
    {"debug", ParseDebugValue, OptionValue::Optional},
    {"frame-log", ParseFrameLogValue},
    {"report", ParseReportValue},
    {"latency-probe", ParseLatencyProbeValue, OptionValue::Optional},
    {"latency-region", ParseLatencyRegionValue},
    {"http", ParseHttpValue},
    {"http-fps", ParseHttpFpsValue},
    {"http-control", nullptr},
    {"http-token", ParseHttpTokenValue},
    {"junit", ParseJunitValue},
    {"summary", ParseSummaryValue},
    {"push", ParsePushValue},
    {"push-interval", ParsePushIntervalValue},
    {"log-format", ParseLogFormatValue},
    {"check-region", ParseCheckRegionValue},
    {"warm-up", ParseWarmUpValue},
};

// Names must match in full, so --disp does not find display. Returns null for an unknown name;
// otherwise the pointer goes into the constant table and stays valid for the whole run.
const OptionRow* FindOption(std::string_view name) {
  for (const OptionRow& row : OPTION_TABLE) {
    if (row.name == name) {
      return &row;
    }
  }
  return nullptr;
}

// Goes from left to right and lets each handler overwrite the record, which is how the last value
// of a repeated option wins. It stops at the first error with options already partly filled, so
// the caller must pass a record it can throw away.
bool ParseArguments(const std::vector<std::string>& arguments, LauncherOptions& options,
                    std::string* error) {
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    // A view into the caller's strings, which do not change during the loop, so name and value cut
    // from it remain valid even after index moves on.
    const std::string_view argument = arguments[index];
    // What follows "--" is not an option, and the viewer takes nothing else.
    if (argument == "--") {
      if (index + 1 < arguments.size()) {
        return platform::ReportFailure(error, "unexpected argument '" + arguments[index + 1] +
                                                  "' (csi_app takes only options)");
      }
      break;
    }
    if (argument == "-h") {
      // Parsing goes on after a request for help, so a bad option later on the line still makes
      // the whole call fail.
      options.help = true;
      continue;
    }
    // Apart from -h there are no short options, so -v, a lone - and a plain word all end here,
    // unless a preceding option has already taken them as its value.
    if (!argument.starts_with("--") || argument.size() == 2) {
      return platform::ReportFailure(error, "unexpected argument '" + std::string(argument) + "'");
    }
    const auto equals = argument.find('=');
    // For --zoom=2 the sign is at 6, so four characters from 2 on give zoom. Without a sign,
    // equals is npos and npos - 2 is still a huge count, which substr cuts to the end of the
    // argument.
    const std::string_view name = argument.substr(2, equals - 2);
    const OptionRow* row = FindOption(name);
    const std::string spelled = "--" + std::string(name);
    if (!row) {
      return platform::ReportFailure(error, "unknown option " + spelled);
    }
    if (!row->handler) {
      // Even an empty value is refused for a flag: --stats= fails just as --stats=1 does.
      if (equals != std::string_view::npos) {
        return platform::ReportFailure(error, spelled + " takes no value");
      }
      if (name == "stats") {
        options.stats = true;
      } else if (name == "http-control") {
        options.httpControl = true;
      } else {
        (name == "version" ? options.version : options.help) = true;
      }
      continue;
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      // Only the first = separates, so a value may contain more of them, as a URL can. The value
      // may also be empty, and it is then up to the handler to accept or refuse it.
      value = argument.substr(equals + 1);
    } else if (row->value == OptionValue::Optional) {
      // The next argument is deliberately not looked at: in --debug run.log the option stands
      // alone, and run.log is then refused as an unexpected argument. The file has to be given as
      // --debug=run.log.
      value = {};
    } else if (index + 1 < arguments.size() && !arguments[index + 1].starts_with("--")) {
      // Moving index on keeps the value from being read again as an argument. Only a leading
      // double dash rules the next argument out, so --script - works, while a value that starts
      // with two dashes must be attached with =.
      value = arguments[++index];
    } else {
      return platform::ReportFailure(error, spelled + " needs a value");
    }
    // The handler gives only the reason, and the option and its value are put in front here,
    // always in the = form: --zoom 0 is reported as --zoom=0: followed by the reason.
    if (std::string why; !row->handler(value, options, &why)) {
      return platform::ReportFailure(error, spelled + "=" + std::string(value) + ": " + why);
    }
  }
  return true;
}

}  // namespace

// Fills a local record and moves it to *options only when every check has passed, so on failure
// the caller's record is untouched. Settings already in *options are replaced, not merged; options
// must not be null.
bool ParseLauncherOptions(const std::vector<std::string>& arguments, LauncherOptions* options,
                          std::string* error) {
  LauncherOptions parsed;
  std::string why;
  if (!ParseArguments(arguments, parsed, &why)) {
    // What the user typed may hold line breaks or be very long; the message stays one line.
    return platform::ReportFailure(error, Printable(why, MESSAGE_MOST_BYTES));
  }
  // Keeps the command line exactly as it was typed, beside the values parsed from it.
  parsed.arguments = arguments;
  // This message is built from fixed option names and holds nothing the user typed, so unlike the
  // one above it goes to error without Printable.
  if (!CheckHttpNeeded(parsed, error)) {
    return false;
  }
  *options = std::move(parsed);
  return true;
}

// Joins fixed text with two parts made elsewhere: the camera kinds from CameraKindsHelp and the
// caller's scriptCommands, placed before the exit status. The ranges and defaults in the fixed
// text, such as 1..8 for the zoom, are typed by hand and do not follow the option constants when
// those change.
std::string LauncherUsage(std::string_view scriptCommands) {
  return std::string(
             "usage: csi_app [OPTION]...\n"
             "Runs the camera viewer on the stand-in platform.\n"
             "\n"
             "  --display=sdl|headless   where the screen goes; default sdl when a display is\n"
             "                           reachable (DISPLAY or WAYLAND_DISPLAY), else headless\n"
             "  --screen=WxH             size of the screen surface, each side 64..4096;\n"
             "                           the main window covers it; default 640x480 headless,\n"
             "                           with a display 1280x1049 (the start-up frame and the\n"
             "                           buttons), the window fitted to the desktop\n"
             "  --camera=KIND            what answers as the camera device CXM1:\n") +
         CameraKindsHelp() +
         "  --script=PATH|-          play input from a file or standard input, one command\n"
         "                           a line; when a headless script ends, the window closes;\n"
         "                           default none: headless runs until SIGINT or SIGTERM\n"
         "  --stats                  once a second and at exit, a figures line on\n"
         "                           standard error (pictures, fps, camera reads); default off\n"
         "  --record=PATTERN         write every frame the camera delivered to its own\n"
         "                           file, the first run of # in the file name replaced by\n"
         "                           the frame number in as many digits (one # gives six:\n"
         "                           000000), e.g. out/frame-#.yuv; when the numbers run\n"
         "                           out of digits the recording stops; default none\n"
         "  --zoom=N                 the SDL window starts at N (1..8) times the screen;\n"
         "                           default 1, or the largest scale that fits the desktop\n"
         "  --debug[=stderr|none|PATH] where the viewer's debug output goes; default none,\n"
         "                           --debug alone is stderr\n"
         "  --frame-log=PATH|-       one CSV line per frame (seq, times, bytes, outcome);\n"
         "                           default none\n"
         "  --report=PATH.svg        at exit, a picture of the run's intervals, latency\n"
         "                           and losses; default none\n"
         "  --latency-probe[=N]      sdl only: flash the window N times (default 20) and\n"
         "                           time each to the screen, by stage; default off\n"
         "  --latency-region=X,Y,W,H the part of the camera's picture the probe watches;\n"
         "                           default the whole picture\n"
         "  --http=[ADDR:]PORT       serve the page, snapshot, MJPEG, state, history and\n"
         "                           metrics;\n"
         "                           ADDR default 127.0.0.1, PORT 0 picks a free one;\n"
         "                           default off\n"
         "  --http-fps=N             the most MJPEG pictures a second (1..120, default 30)\n"
         "  --http-control           let POST /key and /click drive the viewer; default off\n"
         "  --http-token=FILE        the token POST /key and /click need (header\n"
         "                           Authorization: Bearer TOKEN or cookie csi_app_token);\n"
         "                           default none; bound to other than loopback with\n"
         "                           --http-control, one is made and said at start\n"
         "  --junit=PATH.xml         at exit, JUnit XML: a case per expect, sweep row,\n"
         "                           cycles and the run itself; default none\n"
         "  --summary=PATH.json      at exit, the run, its verdict and figures as JSON;\n"
         "                           default none\n"
         "  --push=URL               at exit, the totals, verdict and status pushed to a\n"
         "                           Prometheus Pushgateway (job csi_app); default none\n"
         "  --push-interval=S        with --push, also every S (1..86400) seconds;\n"
         "                           default off: only at exit\n"
         "  --log-format=text|json   the launcher's lines on standard error as text or\n"
         "                           one JSON object a line; default text\n"
         "  --check-region=X,Y,W,H   the part of the camera's picture the picture figures\n"
         "                           measure; default the whole picture\n"
         "  --warm-up=N              leave the first N frames after each start of capture\n"
         "                           out of the timing, health and picture figures (they\n"
         "                           are drawn and counted as delivered); default 0\n"
         "  --version                show the version and exit\n"
         "  -h, --help               show this text and exit\n"
         "\n"
         "An option given twice keeps its last value. -- ends the options; csi_app takes\n"
         "no other arguments.\n"
         "\n" +
         std::string(scriptCommands) +
         "\n"
         "Exit status: 0 only when the viewer ended by itself and every script command\n"
         "ran; 1 when the script failed or did not run to its end; 2 for a bad option or\n"
         "a launcher error; 128+N when signal N ended it; else the viewer's own result\n"
         "(e.g. 252 for -4).\n";
}

// Starts from a std::string so that + joins text even if CSI_VERSION is a plain literal, as two
// literals cannot be added. The line break is included, so the result can be printed as it is.
std::string LauncherVersion() { return std::string("csi_app ") + CSI_VERSION + "\n"; }

}  // namespace launcher
