// The run's figures, sampled ten times a second by a thread of their own so
// that the per-second rate and the `stats` command's rate both cover the last
// second, whenever they are asked for.
#include "outputs/run_stats.h"

#include <unistd.h>

#include <camera_protocol.h>
#include <platform_seams.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "outputs/line_output.h"
#include "process/thread_name.h"

namespace launcher {
namespace {

const char* FormatName(std::uint32_t format) {
  if (format == CAMERA_FORMAT_YUV) {
    return "YUV";
  }
  if (format == CAMERA_FORMAT_RGB) {
    return "RGB";
  }
  return "none";
}

}  // namespace

std::string FormatFiguresLine(const RunFigures& figures, bool total) {
  char line[256];
  std::snprintf(line, sizeof line,
                "stats: %stime=%.2f pictures=%llu fps=%.1f reads=%llu delivered=%llu empty=%llu "
                "size=%ux%u format=%s",
                total ? "total " : "", figures.seconds,
                static_cast<unsigned long long>(figures.pictures), figures.fps,
                static_cast<unsigned long long>(figures.camera.reads),
                static_cast<unsigned long long>(figures.camera.delivered),
                static_cast<unsigned long long>(figures.camera.empty), figures.camera.width,
                figures.camera.height, FormatName(figures.camera.format));
  return line;
}

std::string FormatTitleFigures(const RunFigures& figures) {
  char text[128];
  std::snprintf(text, sizeof text, "%ux%u %s - %.1f fps - %llu empty", figures.camera.width,
                figures.camera.height, FormatName(figures.camera.format), figures.fps,
                static_cast<unsigned long long>(figures.camera.empty));
  return text;
}

RunStats::RunStats(Options options) : options_(options), start_(options.start) {
  ring_[0] = Sample{start_, platform::PresentedFrameCount()};
  samples_ = 1;
  try {
    sampler_ = std::thread([this] {
      NameThisThread(THREAD_NAME_FIGURES);
      Run();
    });
  } catch (const std::system_error& error) {
    throw std::system_error(error.code(), "cannot start the figures thread");
  }
}

RunStats::~RunStats() { Stop(); }

RunFigures RunStats::FiguresAt(Clock::time_point now, std::uint64_t pictures) const {
  const int kept = std::min(samples_, SAMPLE_RING);
  const Sample* base = &ring_[(samples_ - kept) % SAMPLE_RING];  // the oldest kept
  for (int back = 0; back < kept; ++back) {
    const Sample& sample = ring_[(samples_ - 1 - back) % SAMPLE_RING];
    if (now - sample.time >= std::chrono::seconds(1)) {
      base = &sample;
      break;
    }
  }
  RunFigures figures;
  figures.seconds = std::chrono::duration<double>(now - start_).count();
  figures.pictures = pictures;
  // Within the first second the last second began before the run did, with
  // no pictures in it: the rate is then the pictures so far, not a rate
  // extrapolated from a fraction of a second.
  const double span = std::max(1.0, std::chrono::duration<double>(now - base->time).count());
  figures.fps = static_cast<double>(pictures - base->pictures) / span;
  figures.camera = ReadCameraFigures();
  return figures;
}

std::string RunStats::CurrentLine() {
  const Clock::time_point now = Clock::now();
  const std::uint64_t pictures = platform::PresentedFrameCount();
  std::lock_guard lock(mutex_);
  return FormatFiguresLine(FiguresAt(now, pictures), false);
}

void RunStats::Run() {
  constexpr auto SAMPLE_PERIOD = std::chrono::milliseconds(1000 / SAMPLES_PER_SECOND);
  std::unique_lock lock(mutex_);
  long long secondsShown = 0;
  for (long long tick = 1;; ++tick) {
    // Ticks keep to the run's clock, so a slow tick does not shift the rest.
    const Clock::time_point due = start_ + tick * SAMPLE_PERIOD;
    if (stopRequested_.wait_until(lock, due, [this] { return stopping_; })) {
      return;
    }
    const Clock::time_point now = Clock::now();
    const std::uint64_t pictures = platform::PresentedFrameCount();
    // A process stopped for a while (SIGSTOP, a debugger) resumes with one
    // line, not a burst of the seconds it missed.
    tick = std::max(tick, static_cast<long long>((now - start_) / SAMPLE_PERIOD));
    const long long seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now - start_).count();
    const bool wholeSecond = seconds > secondsShown;
    if (wholeSecond) {
      secondsShown = seconds;
    }
    RunFigures figures;
    if (wholeSecond) {
      figures = FiguresAt(now, pictures);
    }
    ring_[samples_ % SAMPLE_RING] = Sample{now, pictures};
    ++samples_;
    if (!wholeSecond) {
      continue;
    }
    lock.unlock();
    if (options_.printLines) {
      WriteWholeLine(STDERR_FILENO, FormatFiguresLine(figures, false));
    }
    if (options_.showInTitle) {
      platform::SetTitleFigures(FormatTitleFigures(figures));
    }
    lock.lock();
  }
}

void RunStats::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopRequested_.notify_all();
  if (sampler_.joinable()) {
    sampler_.join();
  }
}

std::string RunStats::Finish() {
  Stop();
  RunFigures figures;
  figures.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  figures.pictures = platform::PresentedFrameCount();
  const platform::PresentedFrameRun run = platform::GetPresentedFrameRun();
  figures.fps = run.seconds > 0 ? static_cast<double>(run.intervals) / run.seconds : 0;
  figures.camera = ReadCameraFigures();
  return FormatFiguresLine(figures, true);
}

}  // namespace launcher
