// The launcher's command line: the options record and its pure parser.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "options/camera_kinds.h"

namespace launcher {

enum class DisplayChoice {
  Automatic,  // sdl when a display is reachable, otherwise headless
  Sdl,
  Headless,
};

inline constexpr int OPTION_SCREEN_MIN_SIDE = 64;
inline constexpr int OPTION_SCREEN_MAX_SIDE = 4096;

// Where the tool's debug output (NKDbgPrintfW) goes.
enum class DebugTarget {
  StandardError,
  Nowhere,
  File,
};
inline constexpr int OPTION_ZOOM_MAX = 8;
inline constexpr int OPTION_LATENCY_FLASHES_DEFAULT = 20;
inline constexpr int OPTION_LATENCY_FLASHES_MAX = 10000;
inline constexpr int OPTION_HTTP_FPS_DEFAULT = 30;
inline constexpr int OPTION_HTTP_FPS_MAX = 120;
inline constexpr const char* OPTION_HTTP_DEFAULT_ADDRESS = "127.0.0.1";
inline constexpr int OPTION_WARM_UP_MAX = 100000;
inline constexpr int OPTION_PUSH_INTERVAL_MAX = 86400;

// How the launcher's own lines on standard error are written.
enum class LogFormat {
  Text,  // for people
  Json,  // one object a line, for a log gatherer
};

// A rectangle of the camera's picture, in camera pixels.
struct CameraRegion {
  int x = 0;
  int y = 0;
  int width = 0;  // 0 x 0: the whole picture
  int height = 0;
};

struct LauncherOptions {
  DisplayChoice display = DisplayChoice::Automatic;
  int screenWidth = 640;  // with a display and no --screen, see StartingScreen
  int screenHeight = 480;
  bool screenGiven = false;  // --screen was given
  CameraChoice camera;
  std::string scriptPath;  // empty: no script; "-": standard input
  bool help = false;
  // Figures and recording.
  bool stats = false;         // --stats: a figures line every second and at exit
  std::string recordPattern;  // --record=PATTERN; empty: no recording
  // The tool's conventions as a Linux command-line program.
  bool version = false;
  int zoom = 0;  // the SDL window's starting scale; 0: 1, or what fits the desktop
  DebugTarget debug = DebugTarget::Nowhere;  // --debug alone: standard error
  std::string debugPath;                     // DebugTarget::File
  // Frame accounting outputs.
  std::string frameLogPath;  // --frame-log=PATH; "-": standard output; empty: none
  std::string reportPath;    // --report=PATH.svg; empty: none
  // Glass-to-glass latency.
  int latencyFlashes = 0;  // --latency-probe[=N]; 0: no probe
  CameraRegion latencyRegion;
  // The web side.
  bool http = false;  // --http=[ADDR:]PORT
  std::string httpAddress = OPTION_HTTP_DEFAULT_ADDRESS;
  int httpPort = 0;  // 0: a free port
  int httpFps = OPTION_HTTP_FPS_DEFAULT;
  bool httpControl = false;   // --http-control: POST /key and /click drive the tool
  bool httpFpsGiven = false;  // --http-fps was given (it needs --http)
  // --http-token=FILE: the token control needs; empty: one is made at start
  // when the server is bound to other than a loopback address.
  std::string httpTokenPath;
  // Verdicts for machines.
  std::string junitPath;        // --junit=PATH.xml; empty: none
  std::string summaryPath;      // --summary=PATH.json; empty: none
  std::string pushUrl;          // --push=URL of a Pushgateway; empty: none
  int pushIntervalSeconds = 0;  // --push-interval=S; 0: only at exit
  LogFormat logFormat = LogFormat::Text;
  // The command line as given, for the verdicts' provenance.
  std::vector<std::string> arguments;
  // The content checks.
  CameraRegion checkRegion;  // --check-region: what the picture figures measure
  int warmUpFrames = 0;      // --warm-up=N: frames after each start left out of the figures
};

// Parses the arguments after the program name into *options. On a bad
// argument returns false, leaves *options alone and fills error (when given)
// with one line naming the option and why. Pure: reads nothing but its
// arguments and touches no global state.
bool ParseLauncherOptions(const std::vector<std::string>& arguments, LauncherOptions* options,
                          std::string* error);

// The --help text, ending in a newline, with the script commands' part as
// the script room writes it (ScriptCommandsHelp) after the options.
std::string LauncherUsage(std::string_view scriptCommands);

// The --version line, ending in a newline.
std::string LauncherVersion();

}  // namespace launcher
