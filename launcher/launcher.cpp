// The launcher's top level: options, display, camera, script, then WinMain.
#include "launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <camera_core/camera_figures.h>
#include <camera_core/frame_checks.h>
#include <gst_camera/gst_camera.h>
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

#include "base/line_output.h"
#include "base/resource_limits.h"
#include "base/standard_fds.h"
#include "camera_wiring.h"
#include "display_choice.h"
#include "options/launcher_options.h"
#include "options/record_pattern.h"
#include "outputs/debug_output.h"
#include "outputs/frame_log.h"
#include "outputs/log_json.h"
#include "outputs/output_paths.h"
#include "outputs/picture_line.h"
#include "outputs/run_results.h"
#include "outputs/run_stats.h"
#include "outputs/shown_source.h"
#include "probe/latency_probe.h"
#include "process/close_requests.h"
#include "process/exit_status.h"
#include "process/program_end.h"
#include "process/standard_error.h"
#include "push/gateway_push.h"
#include "run_parts.h"
#include "script/script_commands.h"
#include "script/script_runner.h"
#include "script/script_source.h"
#include "verdicts/run_report.h"
#include "verdicts/run_verdicts.h"
#include "web/web_listener.h"
#include "web/web_server.h"

namespace launcher {
namespace {

// The program's instance handle: any stable, non-null value will do, since
// the platform only hands it back.
char launcherModule;

// After a signal, how long a frame log whose reader takes nothing is given;
// with the web server's stop and standard error's 300 ms it fits the 800 ms
// the orderly stop has.
constexpr int FRAME_LOG_WAIT_AFTER_SIGNAL_MS = 200;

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
  WriteWholeLine(STDERR_FILENO,
                 std::string("csi_app: cannot write to standard output: ") + std::strerror(why));
  return EXIT_USAGE;
}

// One run of the viewer, in the order its stages come; each stage records
// in the outcome why the run cannot go on. Members are undone in reverse, so
// the script runner is joined first and the display closed last.
class ProgramRun {
 public:
  ProgramRun(const LauncherOptions& options, int scriptFd, CloseRequests& closeRequests,
             ProgramEnd& programEnd, std::chrono::steady_clock::time_point start)
      : options_(options),
        scriptFd_(scriptFd),
        closeRequests_(closeRequests),
        programEnd_(programEnd),
        start_(start),
        startUnixNs_(UnixNowNs() - std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count()),
        shownSource_(SourceWithPasswordHidden(CameraSourceName(options.camera))),
        pusher_(options.pushUrl, shownSource_),
        runner_(programEnd) {}

  bool MakeScreen(ScreenSize size) {
    try {
      platform::CreateScreen(size.width, size.height);
    } catch (const std::bad_alloc&) {
      outcome_.launcherError = "cannot make the " + std::to_string(size.width) + "x" +
                               std::to_string(size.height) + " screen: out of memory; " +
                               ResourceLimitNote(ENOMEM);
      return false;
    }
    return true;
  }

  bool MakeScreen() { return MakeScreen(StartingScreen(options_)); }

  bool OpenDisplay() {
    std::string error;
    const bool open = OpenChosenDisplay(options_.display, options_.zoom, &chosen_, &error);
    outcome_.signal = closeRequests_.FirstSignal();
    // A server that died while SDL started is the same loss as later on.
    outcome_.displayLost = platform::DisplayLost();
    if (!open) {
      outcome_.launcherError = error;
    }
    if (outcome_.signal != 0 || outcome_.displayLost || !open) {
      return false;
    }
    if (chosen_.sdl) {
      teardown_.SdlOpen();
    } else if (platform::ScreenWidth() != options_.screenWidth ||
               platform::ScreenHeight() != options_.screenHeight) {
      // The window's screen, made for a display that did not open: headless
      // keeps the default size.
      if (!MakeScreen({options_.screenWidth, options_.screenHeight})) {
        return false;
      }
    }
    if (!chosen_.note.empty()) {
      WriteWholeLine(STDERR_FILENO, chosen_.note);
    }
    platform::SetDisplay(chosen_.display);
    if (options_.latencyFlashes > 0 && !chosen_.sdl) {
      outcome_.launcherError =
          "--latency-probe needs the sdl display: headless has no window to flash (--display=sdl)";
      return false;
    }
    return true;
  }

  // A driver's start may wait on a file or a device.
  bool StartCamera() {
    const CameraRegion& region = options_.checkRegion;
    SetFrameCheckSettings(
        {static_cast<std::uint32_t>(options_.warmUpFrames),
         {static_cast<std::uint32_t>(region.x), static_cast<std::uint32_t>(region.y),
          static_cast<std::uint32_t>(region.width), static_cast<std::uint32_t>(region.height)}});
    return RunInterruptible(closeRequests_, outcome_, [this](std::string* error) {
      if (!ActivateChosenCamera(options_.camera, error)) {
        return false;
      }
      teardown_.CameraActive(options_.camera);
      return true;
    });
  }

  // --http's libraries and socket, before the debug output opens: a library
  // that will not load or a port in use is a launcher error like any other
  // check.
  bool BindWeb() {
    std::string error;
    if (options_.http && (!WebServer::LoadLibraries(&error) ||
                          !webListener_.Bind(options_.httpAddress, options_.httpPort, &error) ||
                          !ChooseWebToken(options_, webListener_.Address(), &webAccess_, &error))) {
      outcome_.launcherError = error;
      return false;
    }
    return true;
  }

  // Before the debug output, which must be the last of the checks.
  bool OpenFrameLog() {
    std::string error;
    if (frameLog_.Open(options_, StartNs(), &error)) {
      return true;
    }
    outcome_.launcherError = error;
    return false;
  }

  // Last of the checks, so that a launcher error leaves an old debug file as
  // it was, and before anything can print a debug line; undone at the end. A
  // FIFO's open waits for a reader.
  bool OpenDebugOutput() {
    return RunInterruptible(closeRequests_, outcome_, [this](std::string* error) {
      return debugOutput_.Open(options_, scriptFd_, error);
    });
  }

  // What the run writes as it goes: the figures and the recording.
  void StartOutputs() {
    stats_.emplace(RunStats::Options{options_.stats, chosen_.sdl, start_});
    recording_.emplace(options_.recordPattern);
    pusher_.StartEvery(options_.pushIntervalSeconds,
                       [stats = &*stats_] { return stats->CurrentFigures(); });
  }

  // The web server reads the figures, so it starts after them; it stops after
  // their total is taken, and may still read them until then.
  bool StartWeb() {
    std::string error;
    if (!options_.http) {
      return true;
    }
    WebSettings settings = webAccess_;
    settings.maxPicturesPerSecond = options_.httpFps;
    settings.control = options_.httpControl;
    settings.source = shownSource_;
    settings.figures = [stats = &*stats_] { return stats->CurrentFigures(); };
    settings.nominalIntervalMs = NominalIntervalMs(options_.camera);
    if (!web_.Start(webListener_, std::move(settings), &error)) {
      outcome_.launcherError = error;
      return false;
    }
    return true;
  }

  bool StartScript() {
    const bool headless = !chosen_.sdl;
    // Nobody will close a headless run without a script but a signal: say so.
    if (headless && scriptFd_ < 0) {
      WriteWholeLine(STDERR_FILENO,
                     "csi_app: running headless without a script; give one with --script=PATH (- "
                     "for standard input), stop with Ctrl+C or SIGTERM");
    }
    if (scriptFd_ < 0) {
      return options_.latencyFlashes == 0 || StartProbe();
    }
    source_.emplace(scriptFd_);
    ScriptLimits limits;
    limits.screenWidth = platform::ScreenWidth();
    limits.screenHeight = platform::ScreenHeight();
    limits.figuresLine = [stats = &*stats_] { return stats->CurrentLine(); };
    limits.figures = [stats = &*stats_] { return stats->CurrentFigures(); };
    limits.afterEnd = &lateExpectations_;
    limits.results = &results_;
    limits.latencyProbe = chosen_.sdl ? LatencyProbeCommand(options_) : nullptr;
    std::string error;
    const bool started = runner_.Start(
        [this, headless, limits] {
          try {
            script_ = RunScript(*source_, limits, programEnd_);
          } catch (const std::bad_alloc&) {
            script_ = std::move(outOfMemory_);
          }
          if (script_.failed) {
            closeRequests_.Request();
          } else if (headless && !programEnd_.HasEnded()) {
            closeRequests_.Request();  // nobody is left to close it
          }
        },
        &error);
    if (!started) {
      outcome_.launcherError = error;
    }
    outcome_.scriptGiven = started;
    return started;
  }

  // --latency-probe in place of a script: the run ends with the probe.
  bool StartProbe() {
    const LatencyProbeSettings probe{options_.latencyFlashes, options_.latencyRegion,
                                     options_.stats};
    std::string error;
    const bool started = runner_.Start(
        [this, probe] {
          script_ = RunLatencyProbeOption(probe, programEnd_);
          closeRequests_.Request();  // the figure is what the run was for
        },
        &error);
    if (!started) {
      outcome_.launcherError = error;
    }
    return started;
  }

  void RunViewer() {
    // The tool starts one thread of its own with CreateThread: its capture worker.
    platform::SetStartedThreadName(THREAD_NAME_CAPTURE);
    outcome_.viewerResult =
        WinMain(reinterpret_cast<HINSTANCE>(&launcherModule), nullptr, nullptr, SW_SHOW);
    // Taken before the end is announced: a signal that came while the program
    // still ran decides the status, whatever the runner does after.
    outcome_.signal = closeRequests_.FirstSignal();
    runner_.Finish();
    // The tool has closed its camera: every read is counted and every frame handed over.
    const std::string total = stats_->Finish();
    if (options_.stats) {
      WriteWholeLine(STDERR_FILENO, total);
      WriteWholeLine(STDERR_FILENO, FormatPictureLine(stats_->Total().picture.figures));
    }
    CheckLateExpectations(script_, lateExpectations_, ListTotalFigures(stats_->Total()), &results_);
    viewerRan_ = true;
    outcome_.displayLost = platform::DisplayLost();
    // The tool does not say when its capture worker could not start; under
    // a memory limit that is the whole story of a run that showed nothing.
    if (const std::uint64_t failed = platform::ThreadStartFailures(); failed > 0) {
      outcome_.launcherError =
          "the viewer could not start its capture worker" +
          (failed == 1 ? std::string() : " (" + std::to_string(failed) + " times)") +
          ": Resource temporarily unavailable; " + ResourceLimitNote(EAGAIN);
    }
    if (outcome_.signal == 0 && !outcome_.displayLost && !script_.failed &&
        options_.camera.kind != CameraKind::None) {
      SayWhenNothingWasShown(stats_->Total());
    }
    outcome_.scriptFailed = script_.failed;
    outcome_.scriptComplete = script_.complete;
    outcome_.scriptMessage = std::move(script_.message);
    try {
      outcome_.viewerTold = !platform::MessageBoxLog().empty();
    } catch (const std::bad_alloc&) {
    }
    // The outputs the end promises come first, before anything that can be
    // held up by a peer (a web client, the frame log's reader, the
    // recording's file system, a Pushgateway): after a signal the stop at
    // once may come before those are done, never before these. Web clients
    // may still read the figures meanwhile: the total only stopped their
    // sampler.
    WriteVerdicts();
    recording_->Finish();
    // After a signal the frame log's reader gets what fits in the orderly
    // stop's bound, and the relay of standard error its own part of it.
    frameLog_.Finish(outcome_.signal != 0 ? FRAME_LOG_WAIT_AFTER_SIGNAL_MS : -1);
    // It joins every connection's thread, and one may be in the middle of a
    // large snapshot's encode.
    web_.Stop();
    pusher_.Stop();  // the last periodic push is done before the final one
    if (finalPush_) {
      pusher_.Push(*finalPush_);
    }
  }

  const RunOutcome& Outcome() const { return outcome_; }

  // The verdict of the run as the outcome stands now.
  RunVerdict VerdictNow() const {
    const ExitDecision decision = DecideExitStatus(outcome_);
    RunVerdict verdict;
    verdict.provenance = {CSI_VERSION, options_.arguments, startUnixNs_, UnixNowNs(), shownSource_};
    verdict.exitStatus = decision.status;
    verdict.passed = decision.status == 0;
    verdict.exitMessage = decision.reason == ExitReason::ScriptFailed
                              ? outcome_.scriptMessage
                              : ExitLine(decision, outcome_);
    verdict.total = ListFigures(stats_->Total(), true);
    verdict.probe = ProbeFigures(stats_->Total().glass);
    verdict.picture = ListPictureFigures(stats_->Total().picture.figures);
    verdict.checks = results_.All();
    return verdict;
  }

  // Once the status is decided, for a run whose viewer ran: the report and
  // the verdict files, and the final push made ready. A report that cannot
  // be written fails the run, and the files say so.
  void WriteVerdicts() {
    if (!viewerRan_) {
      return;
    }
    RunVerdict verdict = VerdictNow();
    if (!WriteReportOfRun(options_, stats_->Total(), StartNs(), verdict)) {
      outcome_.outputFailed = true;
      verdict = VerdictNow();
    }
    WriteVerdictFiles(options_, verdict);
    finalPush_ = PushContent{verdict.total, shownSource_, true, verdict.passed, verdict.exitStatus};
  }

 private:
  std::int64_t StartNs() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(start_.time_since_epoch()).count();
  }

  const LauncherOptions& options_;
  const int scriptFd_;
  CloseRequests& closeRequests_;
  ProgramEnd& programEnd_;
  const std::chrono::steady_clock::time_point start_;
  const std::int64_t startUnixNs_;  // the same moment on the wall clock
  const std::string shownSource_;   // the camera as outputs name it, passwords hidden
  RunOutcome outcome_;
  bool viewerRan_ = false;
  RunResults results_;  // filled by the runner, read once it is joined
  GatewayPusher pusher_;
  Teardown teardown_;
  ChosenDisplay chosen_;
  DebugOutput debugOutput_;
  std::optional<RunStats> stats_;
  std::optional<PushContent> finalPush_;  // made with the verdicts, pushed last
  std::optional<Recording> recording_;
  FrameLogOutput frameLog_;
  std::vector<LateExpectation> lateExpectations_;  // filled by the runner, read once it is joined
  WebListener webListener_;
  WebSettings webAccess_;  // the control token, chosen when the socket is bound
  WebServer web_;
  ScriptOutcome script_;
  // Made now: memory for the message may not be there when it is needed.
  ScriptOutcome outOfMemory_{true, false, "script: out of memory"};
  std::optional<ScriptSource> source_;
  RunnerThread runner_;
};

int RunProgram(const LauncherOptions& options, int scriptFd, CloseRequests& closeRequests,
               ProgramEnd& programEnd, std::chrono::steady_clock::time_point start) {
  ProgramRun run(options, scriptFd, closeRequests, programEnd, start);
  if (!run.MakeScreen() || !run.OpenDisplay() || !run.StartCamera() || !run.BindWeb() ||
      !run.OpenFrameLog() || !run.OpenDebugOutput()) {
    return ConcludeRun(run.Outcome());
  }
  run.StartOutputs();
  if (run.StartWeb() && run.StartScript()) {
    run.RunViewer();  // its end writes the verdicts
  }
  return ConcludeRun(run.Outcome());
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
  RunOutcome outcome;
  if (!closeRequests.Start(&outcome.launcherError)) {
    return ConcludeRun(outcome);
  }

  const auto start = std::chrono::steady_clock::now();  // the figures' time 0
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  LauncherOptions options;
  std::string error;
  const bool parsed = ParseLauncherOptions(arguments, &options, &error);
  outcome.signal = closeRequests.FirstSignal();
  if (!parsed) {
    outcome.launcherError = error + "\ntry 'csi_app --help'";
  }
  if (outcome.signal != 0 || !parsed) {
    return ConcludeRun(outcome);
  }
  if (options.logFormat == LogFormat::Json) {
    SetErrorLineFormat(&JsonLogLineNow);
    // The stream's losses and returns are the launcher's lines too.
    SetGstCameraNoticeSink([](const std::string& line) { WriteWholeLine(STDERR_FILENO, line); });
  }
  if (options.help) {
    return PrintOnStandardOutput(LauncherUsage(ScriptCommandsHelp()));
  }
  if (options.version) {
    return PrintOnStandardOutput(LauncherVersion());
  }
  if (options.pushIntervalSeconds > 0 && options.pushUrl.empty()) {
    outcome.launcherError = "--push-interval: pushes to no gateway; give it with --push=URL";
    return ConcludeRun(outcome);
  }
  if (options.latencyFlashes > 0 && !options.scriptPath.empty()) {
    outcome.launcherError =
        "--latency-probe and --script: the script can run the probe itself, as latency-probe N";
    return ConcludeRun(outcome);
  }
  ScriptFile script;
  if (!options.scriptPath.empty() &&
      !RunInterruptible(closeRequests, outcome,
                        [&](std::string* why) { return script.Open(options.scriptPath, why); })) {
    return ConcludeRun(outcome);
  }
  if (const std::string& pattern = options.recordPattern; !pattern.empty()) {
    if (std::string why; !CheckRecordFolder(pattern, &why)) {
      outcome.launcherError = "--record=" + pattern + ": " + why;
      return ConcludeRun(outcome);
    }
  }
  if (!CheckReportPath(options, &outcome.launcherError)) {
    return ConcludeRun(outcome);
  }
  if (!CheckOutputPaths(options, script.Fd(), &error)) {
    outcome.launcherError = error;
    return ConcludeRun(outcome);
  }
  return RunProgram(options, script.Fd(), closeRequests, programEnd, start);
}

}  // namespace

int RunLauncher(int argc, char** argv) {
  GuardStandardFds();
  // A closed output pipe is an error of the write that met it (EPIPE), not
  // a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  // Before anything can write there, so nothing ever waits on its reader.
  StandardErrorRelay standardError;
  standardError.Start();
  // Start-up that runs out of memory or threads says so instead of aborting.
  try {
    return RunLauncherGuarded(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "csi_app: out of memory; %s\n", ResourceLimitNote(ENOMEM).c_str());
  } catch (const std::system_error& error) {
    WriteWholeLine(STDERR_FILENO, "csi_app: " + ExplainResourceFailure(error));
  }
  return EXIT_USAGE;
}

}  // namespace launcher
