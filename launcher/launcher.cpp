// The launcher's top level: options, display, camera, script, then WinMain.
#include "launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <camera_figures.h>
#include <platform.h>
#include <platform_seams.h>
#include <report_failure.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "camera_wiring.h"
#include "display_choice.h"
#include "options/launcher_options.h"
#include "outputs/debug_output.h"
#include "outputs/frame_recorder.h"
#include "outputs/line_output.h"
#include "outputs/run_stats.h"
#include "process/close_requests.h"
#include "process/program_end.h"
#include "process/standard_fds.h"
#include "script/script_runner.h"
#include "script/script_source.h"
#include "web/source_name.h"
#include "web/web_listener.h"
#include "web/web_server.h"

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
// a launcher error; standard input stays open. Opened without blocking: a
// FIFO nobody writes to yet must not hold start-up, and the reader polls.
class ScriptFile {
 public:
  bool Open(const std::string& path, std::string* error) {
    if (path == "-") {
      // A closed standard input would let the next file opened take fd 0.
      const int flags = StandardInputFlagsAtStart();
      if (flags < 0) {
        return platform::ReportFailure(error, "--script=-: standard input is closed");
      }
      if ((flags & O_ACCMODE) == O_WRONLY) {
        return platform::ReportFailure(error, "--script=-: standard input is not open for reading");
      }
      // Refused at once, as --script=PATH refuses it, not after the program ran.
      struct stat input {};
      if (::fstat(STDIN_FILENO, &input) == 0 && S_ISDIR(input.st_mode)) {
        return platform::ReportFailure(
            error, std::string("--script=-: cannot read standard input: ") + std::strerror(EISDIR));
      }
      fd_ = STDIN_FILENO;
      return true;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
      return platform::ReportFailure(error,
                                     "--script=" + path + ": cannot open: " + std::strerror(errno));
    }
    owned_ = true;
    struct stat status {};
    if (::fstat(fd_, &status) == 0 && S_ISDIR(status.st_mode)) {
      return platform::ReportFailure(
          error, "--script=" + path + ": cannot read: " + std::strerror(EISDIR));
    }
    return true;
  }
  ~ScriptFile() {
    if (owned_) {
      ::close(fd_);
    }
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
    if (camera_) {
      DeactivateChosenCamera(*camera_);
    }
    platform::SetDisplay(nullptr);
    if (sdl_) {
      platform::CloseSdlDisplay();
    }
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
    if (pattern.empty()) {
      return;
    }
    recorder_.emplace(pattern);
    SetDeliveredFrameObserver(&*recorder_);
  }
  ~Recording() { Finish(); }
  // Once no camera read can come any more: the queue written, the summary
  // line out.
  void Finish() {
    if (!recorder_ || finished_) {
      return;
    }
    finished_ = true;
    SetDeliveredFrameObserver(nullptr);
    WriteWholeLine(STDERR_FILENO, FormatRecordSummary(recorder_->Finish()));
  }

 private:
  std::optional<FrameRecorder> recorder_;
  bool finished_ = false;
};

// Text that is the whole answer (--help, --version), checked as the tools
// beside it do: output that could not be written (a full disk, a closed
// descriptor) is an error, never a quiet success.
int PrintOnStandardOutput(const std::string& text) {
  // A closed standard output now holds /dev/null, which takes anything.
  int why = EBADF;
  if (!StandardFdWasClosed(STDOUT_FILENO)) {
    errno = 0;
    const bool written = std::fputs(text.c_str(), stdout) >= 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (written && flushed && !std::ferror(stdout)) {
      return 0;
    }
    why = errno != 0 ? errno : EIO;
  }
  std::fprintf(stderr, "csi_app: cannot write to standard output: %s\n", std::strerror(why));
  return LAUNCHER_EXIT_USAGE;
}

// The status of a run a signal ended, said once.
int SignalledStatus(int signal) {
  std::fprintf(stderr, "csi_app: stopped by %s\n", SignalName(signal).c_str());
  return 128 + signal;
}

// The script runner's thread: whatever happens, WinMain's end is announced
// and the thread joined before the launcher goes on.
class RunnerThread {
 public:
  explicit RunnerThread(ProgramEnd& end) : end_(end) {}
  ~RunnerThread() { Finish(); }
  bool Start(std::function<void()> body, std::string* why) {
    try {
      thread_ = std::thread(std::move(body));
    } catch (const std::system_error& error) {
      return platform::ReportFailure(
          why, std::string("cannot start the script runner: ") + error.what());
    } catch (const std::bad_alloc&) {
      return platform::ReportFailure(why, "cannot start the script runner: out of memory");
    }
    return true;
  }
  void Finish() {
    end_.Announce();
    if (thread_.joinable()) {
      thread_.join();
    }
  }

 private:
  ProgramEnd& end_;
  std::thread thread_;
};

int RunProgram(const LauncherOptions& options, int scriptFd, CloseRequests& closeRequests,
               ProgramEnd& programEnd, std::chrono::steady_clock::time_point start) {
  try {
    platform::CreateScreen(options.screenWidth, options.screenHeight);
  } catch (const std::bad_alloc&) {
    return LauncherError("cannot make the " + std::to_string(options.screenWidth) + "x" +
                         std::to_string(options.screenHeight) + " screen: out of memory");
  }

  Teardown teardown;
  ChosenDisplay chosen;
  std::string displayError;
  const bool displayOpen = OpenChosenDisplay(options.display, options.zoom, &chosen, &displayError);
  if (const int signal = closeRequests.FirstSignal()) {
    return SignalledStatus(signal);
  }
  // A server that died while SDL started is the same loss as later on.
  if (platform::DisplayLost()) {
    std::fputs("csi_app: display lost\n", stderr);
    return LAUNCHER_EXIT_SCRIPT_FAILED;
  }
  if (!displayOpen) {
    return LauncherError(displayError);
  }
  if (chosen.sdl) {
    teardown.SdlOpen();
  }
  if (!chosen.note.empty()) {
    std::fprintf(stderr, "%s\n", chosen.note.c_str());
  }
  platform::SetDisplay(chosen.display);
  const bool headless = !chosen.sdl;

  std::string error;
  // A driver's start may wait on a file or a device; a signal cuts it short.
  closeRequests.InterruptStartup(true);
  const bool cameraActive = ActivateChosenCamera(options.camera, &error);
  closeRequests.InterruptStartup(false);
  if (cameraActive) {
    teardown.CameraActive(options.camera);
  }
  if (const int signal = closeRequests.FirstSignal()) {
    return SignalledStatus(signal);
  }
  if (!cameraActive) {
    return LauncherError(error);
  }
  WebListener webListener;  // bound now: a port in use is a launcher error
  if (options.http && !webListener.Bind(options.httpAddress, options.httpPort, &error)) {
    return LauncherError(error);
  }
  // Last of the checks, so that a launcher error leaves an old debug file as
  // it was, and before anything can print a debug line; undone at the end. A
  // FIFO's open waits for a reader; a signal cuts it short.
  DebugOutput debugOutput;
  closeRequests.InterruptStartup(true);
  const bool debugOpen =
      closeRequests.FirstSignal() == 0 && debugOutput.Open(options, scriptFd, &error);
  closeRequests.InterruptStartup(false);
  if (const int signal = closeRequests.FirstSignal()) {
    return SignalledStatus(signal);
  }
  if (!debugOpen) {
    return LauncherError(error);
  }
  RunStats stats({options.stats, chosen.sdl, start});
  Recording recording(options.recordPattern);
  WebServer web;
  if (options.http &&
      !web.Start(webListener,
                 {options.httpFps, options.httpControl, CameraSourceName(options.camera),
                  [&stats] { return stats.CurrentLine(); }},
                 &error)) {
    return LauncherError(error);
  }

  // Nobody will close a headless run without a script but a signal: say so.
  if (headless && scriptFd < 0) {
    std::fprintf(
        stderr,
        "csi_app: running headless without a script; give one with --script=PATH (- for standard "
        "input), stop with Ctrl+C or SIGTERM\n");
  }

  ScriptOutcome outcome;
  // Made now: memory for the message may not be there when it is needed.
  ScriptOutcome outOfMemory{true, false, "script: out of memory"};
  std::optional<ScriptSource> source;
  RunnerThread runner(programEnd);
  if (scriptFd >= 0) {
    source.emplace(scriptFd);
    ScriptLimits limits;
    limits.screenWidth = options.screenWidth;
    limits.screenHeight = options.screenHeight;
    limits.figuresLine = [&stats] { return stats.CurrentLine(); };
    const bool started = runner.Start(
        [&, limits] {
          try {
            outcome = RunScript(*source, limits, programEnd);
          } catch (const std::bad_alloc&) {
            outcome = std::move(outOfMemory);
          }
          if (outcome.failed) {
            closeRequests.Request();
          } else if (headless && !programEnd.HasEnded()) {
            closeRequests.Request();  // nobody is left to close it
          }
        },
        &error);
    if (!started) {
      return LauncherError(error);
    }
  }

  const int result =
      WinMain(reinterpret_cast<HINSTANCE>(&launcherModule), nullptr, nullptr, SW_SHOW);
  // Taken before the end is announced: a signal that came while the program
  // still ran decides the status, whatever the runner does after.
  const int signal = closeRequests.FirstSignal();
  runner.Finish();
  web.Stop();  // before the figures end: its clients read them
  // The tool has closed its camera: every read is counted and every frame handed over.
  const std::string total = stats.Finish();
  if (options.stats) {
    WriteWholeLine(STDERR_FILENO, total);
  }
  recording.Finish();
  if (signal) {
    return SignalledStatus(signal);
  }
  // Whatever the script was doing then failed with it; the loss is what to say.
  if (platform::DisplayLost()) {
    std::fputs("csi_app: display lost\n", stderr);
    return LAUNCHER_EXIT_SCRIPT_FAILED;
  }
  // The one rule: 0 only when the program ended by itself and every command
  // of the script ran.
  if (outcome.failed) {
    std::fprintf(stderr, "%s\n", outcome.message.c_str());
    return LAUNCHER_EXIT_SCRIPT_FAILED;
  }
  if (result != 0) {
    // The viewer tells most of its failures in a box; one it leaves silent
    // (no window) still gets a line.
    bool told = false;
    try {
      told = !platform::MessageBoxLog().empty();
    } catch (const std::bad_alloc&) {
    }
    if (!told) {
      std::fprintf(stderr, "csi_app: the viewer ended with status %d\n", result);
    }
    return result;
  }
  if (scriptFd >= 0 && !outcome.complete) {
    std::fprintf(stderr, "%s\n",
                 outcome.message.empty() ? "script: the program ended before the script did"
                                         : outcome.message.c_str());
    return LAUNCHER_EXIT_SCRIPT_FAILED;
  }
  return result;
}

int RunLauncherGuarded(int argc, char** argv) {
  // First, before any other thread exists, so that all of them leave the
  // signals to the watcher; and before anything else, so that a signal at any
  // moment ends the program.
  ProgramEnd programEnd;
  CloseRequests closeRequests([&programEnd] {
    programEnd.RequestStop();
    // The orderly stop must not wait on a GStreamer start-up or read.
    InterruptCameras();
  });
  std::string error;
  if (!closeRequests.Start(&error)) {
    return LauncherError(error);
  }

  const auto start = std::chrono::steady_clock::now();  // the figures' time 0
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  LauncherOptions options;
  const bool parsed = ParseLauncherOptions(arguments, &options, &error);
  if (const int signal = closeRequests.FirstSignal()) {
    return SignalledStatus(signal);
  }
  if (!parsed) {
    std::fprintf(stderr, "csi_app: %s\ntry 'csi_app --help'\n", error.c_str());
    return LAUNCHER_EXIT_USAGE;
  }
  if (options.help) {
    return PrintOnStandardOutput(LauncherUsage());
  }
  if (options.version) {
    return PrintOnStandardOutput(LauncherVersion());
  }
  ScriptFile script;
  if (!options.scriptPath.empty()) {
    closeRequests.InterruptStartup(true);
    const bool opened = script.Open(options.scriptPath, &error);
    closeRequests.InterruptStartup(false);
    if (const int signal = closeRequests.FirstSignal()) {
      return SignalledStatus(signal);
    }
    if (!opened) {
      return LauncherError(error);
    }
  }
  if (const std::string& pattern = options.recordPattern; !pattern.empty()) {
    if (std::string why; !CheckRecordFolder(pattern, &why)) {
      return LauncherError("--record=" + pattern + ": " + why);
    }
  }
  return RunProgram(options, script.Fd(), closeRequests, programEnd, start);
}

}  // namespace

int RunLauncher(int argc, char** argv) {
  GuardStandardFds();
  // A closed output pipe is an error of the write that met it (EPIPE), not
  // a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  // Start-up that runs out of memory or threads says so instead of aborting.
  try {
    return RunLauncherGuarded(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("csi_app: out of memory\n", stderr);
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "csi_app: %s\n", error.what());
  }
  return LAUNCHER_EXIT_USAGE;
}

}  // namespace launcher
