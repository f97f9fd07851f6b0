// The launcher's top level: options, display, camera, script, then WinMain.
#include "launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <camera_figures.h>
#include <platform.h>
#include <platform_seams.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "camera_wiring.h"
#include "close_requests.h"
#include "debug_output.h"
#include "display_choice.h"
#include "frame_recorder.h"
#include "launcher_options.h"
#include "line_output.h"
#include "program_end.h"
#include "run_stats.h"
#include "script_runner.h"
#include "script_source.h"

namespace launcher {
namespace {

constexpr int LAUNCHER_EXIT_SCRIPT_FAILED = 1;
constexpr int LAUNCHER_EXIT_USAGE = 2;

// The program's instance handle: any stable, non-null value will do, since
// the platform only hands it back.
char launcherModule;

int LauncherError(const std::string& message) {
  std::fprintf(stderr, "csi_app: %s\n", message.c_str());
  return LAUNCHER_EXIT_USAGE;
}

// The script's file, opened before anything starts so that a wrong path is
// a launcher error; standard input stays open.
class ScriptFile {
 public:
  bool Open(const std::string& path, std::string& error) {
    if (path == "-") {
      fd_ = STDIN_FILENO;
      return true;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error = "--script=" + path + ": cannot open: " + std::strerror(errno);
      return false;
    }
    owned_ = true;
    struct stat status {};
    if (::fstat(fd_, &status) == 0 && S_ISDIR(status.st_mode)) {
      error = "--script=" + path + ": cannot read: " + std::strerror(EISDIR);
      return false;
    }
    return true;
  }
  ~ScriptFile() {
    if (owned_) ::close(fd_);
  }
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool owned_ = false;
};

// Undoes what start-up set up, in reverse, however far it got.
class Teardown {
 public:
  void CameraActive(const CameraChoice& camera) { camera_ = camera; }
  void SdlOpen() { sdl_ = true; }
  ~Teardown() {
    if (camera_) DeactivateChosenCamera(*camera_);
    platform::SetDisplay(nullptr);
    if (sdl_) platform::CloseSdlDisplay();
  }

 private:
  std::optional<CameraChoice> camera_;
  bool sdl_ = false;
};

// --record: the recorder, installed as the cameras' delivered-frame observer
// for as long as it lives.
class Recording {
 public:
  explicit Recording(const std::string& pattern) {
    if (pattern.empty()) return;
    recorder_.emplace(pattern);
    SetDeliveredFrameObserver(&*recorder_);
  }
  ~Recording() { Finish(); }
  // Once no camera read can come any more: the queue written, the summary
  // line out.
  void Finish() {
    if (!recorder_ || finished_) return;
    finished_ = true;
    SetDeliveredFrameObserver(nullptr);
    WriteWholeLine(STDERR_FILENO, FormatRecordSummary(recorder_->Finish()));
  }

 private:
  std::optional<FrameRecorder> recorder_;
  bool finished_ = false;
};

int RunProgram(const LauncherOptions& options, int scriptFd, std::chrono::steady_clock::time_point start) {
  // First, before any other thread exists, so that all of them leave
  // SIGINT and SIGTERM to the watcher.
  CloseRequests closeRequests;
  platform::CreateScreen(options.screenWidth, options.screenHeight);

  Teardown teardown;
  const ChosenDisplay chosen = OpenChosenDisplay(options.display, options.zoom);
  if (!chosen.display) return LauncherError(chosen.error);
  if (chosen.sdl) teardown.SdlOpen();
  if (!chosen.note.empty()) std::fprintf(stderr, "%s\n", chosen.note.c_str());
  platform::SetDisplay(chosen.display);
  const bool headless = !chosen.sdl;

  std::string error;
  if (!ActivateChosenCamera(options.camera, error)) return LauncherError(error);
  teardown.CameraActive(options.camera);
  RunStats stats({options.stats, chosen.sdl, start});
  Recording recording(options.recordPattern);

  // Nobody will close a headless run without a script but a signal: say so.
  if (headless && scriptFd < 0) {
    std::fprintf(stderr,
                 "csi_app: running headless without a script; give one with --script=PATH (- for standard "
                 "input), stop with Ctrl+C or SIGTERM\n");
  }

  ProgramEnd programEnd;
  std::atomic<bool> scriptFailed{false};
  std::thread runner;
  std::optional<ScriptSource> source;
  if (scriptFd >= 0) {
    source.emplace(scriptFd);
    ScriptLimits limits;
    limits.screenWidth = options.screenWidth;
    limits.screenHeight = options.screenHeight;
    limits.figuresLine = [&stats] { return stats.CurrentLine(); };
    runner = std::thread([&, limits] {
      const ScriptOutcome outcome = RunScript(*source, limits, programEnd);
      if (outcome.failed) {
        std::fprintf(stderr, "%s\n", outcome.message.c_str());
        scriptFailed.store(true);
        closeRequests.Request();
      } else if (headless && !programEnd.HasEnded()) {
        closeRequests.Request();  // nobody is left to close it
      }
    });
  }

  const int result = WinMain(reinterpret_cast<HINSTANCE>(&launcherModule), nullptr, nullptr, SW_SHOW);
  programEnd.Announce();
  if (runner.joinable()) runner.join();
  // The tool has closed its camera: every read is counted and every frame handed over.
  const std::string total = stats.Finish();
  if (options.stats) WriteWholeLine(STDERR_FILENO, total);
  recording.Finish();
  return scriptFailed.load() ? LAUNCHER_EXIT_SCRIPT_FAILED : result;
}

}  // namespace

int RunLauncher(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();  // the figures' time 0
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const OptionsResult parsed = ParseLauncherOptions(arguments);
  if (!parsed.Ok()) {
    std::fprintf(stderr, "csi_app: %s\ntry 'csi_app --help'\n", parsed.error.c_str());
    return LAUNCHER_EXIT_USAGE;
  }
  if (parsed.options.help) {
    std::fputs(LauncherUsage().c_str(), stdout);
    return 0;
  }
  if (parsed.options.version) {
    std::fputs(LauncherVersion().c_str(), stdout);
    return 0;
  }
  // Before anything can print a debug line; undone at the end.
  DebugOutput debugOutput;
  if (std::string error; !debugOutput.Open(parsed.options, error)) return LauncherError(error);
  ScriptFile script;
  if (!parsed.options.scriptPath.empty()) {
    std::string error;
    if (!script.Open(parsed.options.scriptPath, error)) return LauncherError(error);
  }
  if (const std::string& pattern = parsed.options.recordPattern; !pattern.empty()) {
    if (std::string why = RecordFolderProblem(pattern); !why.empty()) {
      return LauncherError("--record=" + pattern + ": " + why);
    }
  }
  return RunProgram(parsed.options, script.Fd(), start);
}

}  // namespace launcher
