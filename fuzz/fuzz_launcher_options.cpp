// Fuzzes the launcher's option parser with random argument vectors: it must
// never crash, must explain every refusal in one line, and what it accepts
// must be within bounds and read back the same when written out again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <options/launcher_options.h>
#include <options/record_pattern.h>

#include "fuzz_input.h"

namespace {

using launcher::CameraKind;
using launcher::DisplayChoice;
using launcher::LauncherOptions;

// SplitArguments stops once it holds this many, and the bytes after the last one are dropped. This
// bounds the work per input however many zero bytes it holds.
constexpr std::size_t FUZZ_MOST_ARGUMENTS = 16;

// The arguments are the input's bytes split at each zero byte, as a command
// line reaches main.
std::vector<std::string> SplitArguments(const std::string& bytes) {
  std::vector<std::string> arguments;
  std::size_t start = 0;
  // Start may equal the size, after a zero byte that ends the input: substr at the size is valid
  // and yields the last, empty argument. Going past the size would make substr throw.
  while (start <= bytes.size() && arguments.size() < FUZZ_MOST_ARGUMENTS) {
    const std::size_t end = bytes.find('\0', start);
    arguments.push_back(
        bytes.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
  return arguments;
}

// The options as a command line that asks for exactly them.
std::vector<std::string> WriteOptions(const LauncherOptions& options) {
  std::vector<std::string> arguments;
  // Any other display choice writes no argument, so it must be what the parser gives when no
  // display is asked for.
  if (options.display == DisplayChoice::Sdl) {
    arguments.push_back("--display=sdl");
  }
  if (options.display == DisplayChoice::Headless) {
    arguments.push_back("--display=headless");
  }
  arguments.push_back("--screen=" + std::to_string(options.screenWidth) + "x" +
                      std::to_string(options.screenHeight));
  // Only the settings of the chosen kind are written, yet SameOptions compares those of every
  // kind. An accepted set of options must therefore hold defaults in the kinds it did not choose,
  // or the round trip fails.
  switch (options.camera.kind) {
    case CameraKind::Sim:
      arguments.push_back("--camera=sim:fps=" + std::to_string(options.camera.sim.framesPerSecond) +
                          ":drop=" + std::to_string(options.camera.sim.dropEvery) +
                          ":lose=" + std::to_string(options.camera.sim.loseEvery));
      break;
    case CameraKind::Null:
      arguments.push_back("--camera=null");
      break;
    case CameraKind::Raw:
      // A width of zero stands for a raw camera with no size: the path goes out alone, and height,
      // frame rate and range must then read back as defaults. Otherwise a path "a:fps=5" at
      // 640x480, 30 frames and full range becomes "raw:a:fps=5:640x480:fps=30:range=full".
      if (options.camera.raw.width == 0) {
        arguments.push_back("--camera=raw:" + options.camera.raw.path);
      } else {
        // Every setting, so that a path ending in something setting-like
        // is still read back as the path.
        arguments.push_back("--camera=raw:" + options.camera.raw.path + ":" +
                            std::to_string(options.camera.raw.width) + "x" +
                            std::to_string(options.camera.raw.height) +
                            ":fps=" + std::to_string(options.camera.raw.framesPerSecond) +
                            (options.camera.raw.limitedRange ? ":range=limited" : ":range=full"));
      }
      break;
    case CameraKind::None:
      arguments.push_back("--camera=none");
      break;
    case CameraKind::Gst:
      arguments.push_back("--camera=gst:" + options.camera.gstDescription);
      break;
    case CameraKind::V4l2:
      arguments.push_back("--camera=v4l2:" + options.camera.devicePath);
      break;
    case CameraKind::File:
      arguments.push_back("--camera=file:" + options.camera.filePath);
      break;
  }
  if (!options.scriptPath.empty()) {
    arguments.push_back("--script=" + options.scriptPath);
  }
  if (options.help) {
    arguments.push_back("--help");
  }
  if (options.stats) {
    arguments.push_back("--stats");
  }
  if (!options.recordPattern.empty()) {
    arguments.push_back("--record=" + options.recordPattern);
  }
  return arguments;
}

// Compares field by field, so a field added to the options needs a line here and its text in
// WriteOptions. Without the line here, a value lost in the round trip goes unnoticed.
bool SameOptions(const LauncherOptions& left, const LauncherOptions& right) {
  return left.display == right.display && left.screenWidth == right.screenWidth &&
         left.screenHeight == right.screenHeight && left.camera.kind == right.camera.kind &&
         left.camera.sim.framesPerSecond == right.camera.sim.framesPerSecond &&
         left.camera.sim.dropEvery == right.camera.sim.dropEvery &&
         left.camera.sim.loseEvery == right.camera.sim.loseEvery &&
         left.camera.raw.path == right.camera.raw.path &&
         left.camera.raw.width == right.camera.raw.width &&
         left.camera.raw.height == right.camera.raw.height &&
         left.camera.raw.framesPerSecond == right.camera.raw.framesPerSecond &&
         left.camera.raw.limitedRange == right.camera.raw.limitedRange &&
         left.camera.gstDescription == right.camera.gstDescription &&
         left.camera.devicePath == right.camera.devicePath &&
         left.camera.filePath == right.camera.filePath && left.scriptPath == right.scriptPath &&
         left.help == right.help && left.stats == right.stats &&
         left.recordPattern == right.recordPattern;
}

// Bounds come first, then the round trip. The sim limits are checked whichever camera was chosen,
// so the defaults must lie within them too.
void CheckAccepted(const LauncherOptions& options) {
  FUZZ_CHECK(options.screenWidth >= launcher::OPTION_SCREEN_MIN_SIDE);
  FUZZ_CHECK(options.screenWidth <= launcher::OPTION_SCREEN_MAX_SIDE);
  FUZZ_CHECK(options.screenHeight >= launcher::OPTION_SCREEN_MIN_SIDE);
  FUZZ_CHECK(options.screenHeight <= launcher::OPTION_SCREEN_MAX_SIDE);
  FUZZ_CHECK(options.camera.sim.framesPerSecond >= 0);
  FUZZ_CHECK(options.camera.sim.framesPerSecond <= launcher::OPTION_FPS_MAX);
  FUZZ_CHECK(options.camera.sim.dropEvery >= 0);
  FUZZ_CHECK(options.camera.sim.dropEvery <= launcher::OPTION_DROP_MAX);
  FUZZ_CHECK(options.camera.sim.loseEvery >= 0);
  FUZZ_CHECK(options.camera.sim.loseEvery <= launcher::OPTION_DROP_MAX);
  // Reads as an implication: if the camera is raw, its path is not empty. Other kinds pass at
  // once.
  FUZZ_CHECK(options.camera.kind != CameraKind::Raw || !options.camera.raw.path.empty());
  FUZZ_CHECK(options.recordPattern.empty() ||
             launcher::CheckRecordPattern(options.recordPattern, nullptr));

  // Parsed into a fresh object, so nothing carries over from the first parse. Options are
  // compared, not text, so the arguments may be spelled or ordered differently from the fuzzer's.
  LauncherOptions again;
  std::string error;
  if (!launcher::ParseLauncherOptions(WriteOptions(options), &again, &error)) {
    fuzz::Fail("the accepted options, written out, are refused: %s", error.c_str());
  }
  FUZZ_CHECK(SameOptions(again, options));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  const std::vector<std::string> arguments = SplitArguments(input.Rest());

  LauncherOptions options;
  std::string error;
  const bool accepted = launcher::ParseLauncherOptions(arguments, &options, &error);
  // Pure: the same arguments give the same answer.
  LauncherOptions repeated;
  std::string repeatedError;
  // These three checks run before the result is looked at, so a refusal must also repeat exactly:
  // the same message and the same options left behind.
  FUZZ_CHECK(launcher::ParseLauncherOptions(arguments, &repeated, &repeatedError) == accepted);
  FUZZ_CHECK(repeatedError == error);
  FUZZ_CHECK(SameOptions(repeated, options));

  if (accepted) {
    CheckAccepted(options);
    return 0;
  }
  // All arguments are searched, since the message does not tell the harness which one it quotes.
  // One line break anywhere in them waives the check below.
  bool argumentHasNewline = false;
  for (const std::string& argument : arguments) {
    argumentHasNewline = argumentHasNewline || argument.find('\n') != std::string::npos;
  }
  // One line, unless it quotes an argument that itself holds a line break.
  if (!argumentHasNewline) {
    // Even a line break at the very end of the message fails here.
    FUZZ_CHECK(error.find('\n') == std::string::npos);
  }
  return 0;
}
