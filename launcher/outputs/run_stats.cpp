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

#include "base/line_output.h"
#include "base/thread_name.h"
#include "outputs/frame_recorder.h"
#include "outputs/picture_line.h"

namespace launcher {
namespace {

// A value that is neither of the two known formats reads "none", so the figure never comes out
// blank.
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

namespace {

std::string Number(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A timing in milliseconds, or "-" when there was none to measure.
std::string Milliseconds(const FrameTiming& timing, double value) {
  // The count decides, not the value, so a measured 0 still shows as "0.0".
  return timing.count == 0 ? "-" : Number("%.1f", value);
}

}  // namespace

FiguresList ListFigures(const RunFigures& figures, bool total) {
  const CameraFigures& camera = figures.camera;
  const FrameAccounting& accounting = figures.accounting;
  const FrameTiming& interval = total ? accounting.interval : accounting.intervalLastSecond;
  const FrameTiming& latency = total ? accounting.latency : accounting.latencyLastSecond;
  FiguresList list = {
      {"time", Number("%.2f", figures.seconds)},
      {"pictures", std::to_string(figures.pictures)},
      {"fps", Number("%.1f", figures.fps)},
      {"reads", std::to_string(camera.reads)},
      {"delivered", std::to_string(camera.delivered)},
      {"empty", std::to_string(camera.empty)},
      {"size", std::to_string(camera.width) + "x" + std::to_string(camera.height)},
      {"format", FormatName(camera.format)},
      {"lost", std::to_string(accounting.lost)},
      {"skipped", std::to_string(accounting.skipped)},
      {"corrupt", std::to_string(accounting.corrupt)},
      {"interval_ms", Milliseconds(interval, interval.meanMs)},
      {"jitter_ms", Milliseconds(interval, interval.jitterMs)},
      {"interval_max_ms", Milliseconds(interval, interval.maxMs)},
      {"latency_ms", Milliseconds(latency, latency.meanMs)},
      {"latency_max_ms", Milliseconds(latency, latency.maxMs)},
  };
  if (total) {
    list.emplace_back("interval_p50_ms", Milliseconds(interval, interval.p50Ms));
    list.emplace_back("interval_p99_ms", Milliseconds(interval, interval.p99Ms));
    list.emplace_back("latency_p50_ms", Milliseconds(latency, latency.p50Ms));
    list.emplace_back("latency_p99_ms", Milliseconds(latency, latency.p99Ms));
  }
  list.emplace_back("rtp_lost", accounting.rtp ? std::to_string(accounting.rtpLost) : "-");
  list.emplace_back("wait_ms", figures.waitMs < 0 ? "-" : Number("%.1f", figures.waitMs));
  list.emplace_back("not_written", figures.notWritten ? std::to_string(*figures.notWritten) : "-");
  // The content checks: first_frame_ms and switch_ms the latest on the live
  // line, the longest in the total; "-" before the first.
  const FrameHealth& health = figures.health;
  list.emplace_back("repeated", std::to_string(health.repeated));
  list.emplace_back("frozen_max_ms", Number("%.1f", health.frozenMaxMs));
  list.emplace_back("dark", std::to_string(health.dark));
  list.emplace_back("first_frame_ms",
                    health.firstFrames == 0
                        ? "-"
                        : Number("%.1f", total ? health.firstFrameMaxMs : health.firstFrameMs));
  list.emplace_back(
      "switch_ms",
      health.switches == 0 ? "-" : Number("%.1f", total ? health.switchMaxMs : health.switchMs));
  // Once a latency probe has run: its median, last, so that the keys before
  // keep their places; "-" when it saw no flash.
  if (figures.glass.flashes > 0) {
    list.emplace_back("glass_ms",
                      figures.glass.seen > 0 ? Number("%.1f", figures.glass.p50Ms) : "-");
  }
  return list;
}

std::string FormatFiguresLine(const RunFigures& figures, bool total) {
  std::string line = total ? "stats: total" : "stats:";
  for (const auto& [key, value] : ListFigures(figures, total)) {
    line += ' ';
    line += key;
    line += '=';
    line += value;
  }
  return line;
}

std::string FormatTitleFigures(const RunFigures& figures) {
  char text[160];
  std::snprintf(text, sizeof text, "%ux%u %s - %.1f fps - %llu empty - %llu lost",
                figures.camera.width, figures.camera.height, FormatName(figures.camera.format),
                figures.fps, static_cast<unsigned long long>(figures.camera.empty),
                static_cast<unsigned long long>(figures.accounting.lost));
  std::string title = text;
  if (const FrameTiming& latency = figures.accounting.latencyLastSecond; latency.count > 0) {
    title += Number(" - latency %.0f ms", latency.meanMs);
  }
  if (figures.cropped) {
    title += " - cropped";
  }
  return title;
}

RunStats::RunStats(Options options) : options_(options), start_(options.start) {
  // The accounting learns when each picture reached the screen: its latency.
  platform::SetPictureHook(&NotePictureShown);
  ring_[0] = Sample{start_, platform::PresentedFrameCount(), -1};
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

std::int64_t RunStats::WaitSoFarNs(int readerThread) {
  return readerWait_.SoFarNs(readerThread).value_or(-1);
}

RunFigures RunStats::FiguresAt(Clock::time_point now, std::uint64_t pictures,
                               std::int64_t waitNs) const {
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
  figures.accounting = ReadFrameAccounting();
  figures.health = ReadFrameHealth();
  figures.picture = ReadPictureFigures();
  figures.glass = LastGlassFigures();
  figures.notWritten = RecordedNotWritten();
  if (waitNs >= 0) {
    // A reading thread first seen within the last second waited from 0.
    const std::int64_t before = base->waitNs >= 0 ? base->waitNs : 0;
    figures.waitMs = static_cast<double>(waitNs - before) / 1e6;
  }
  figures.cropped =
      static_cast<int>(figures.camera.width) > platform::ScreenWidth() ||
      static_cast<int>(figures.camera.height) + TOOL_STRIP_HEIGHT > platform::ScreenHeight();
  return figures;
}

RunFigures RunStats::Current() {
  const Clock::time_point now = Clock::now();
  const std::uint64_t pictures = platform::PresentedFrameCount();
  const int reader = ReadFrameAccounting().readerThread;
  std::lock_guard lock(mutex_);
  return FiguresAt(now, pictures, WaitSoFarNs(reader));
}

std::string RunStats::CurrentLine() { return FormatFiguresLine(Current(), false); }

FiguresList RunStats::CurrentFigures() {
  const RunFigures figures = Current();
  FiguresList list = ListFigures(figures, false);
  // The total's keys the live line lacks, in the total's order.
  for (const auto& figure : ListFigures(figures, true)) {
    const bool listed = std::any_of(list.begin(), list.end(),
                                    [&](const auto& each) { return each.first == figure.first; });
    if (!listed) {
      list.push_back(figure);
    }
  }
  for (auto& figure : ListPictureFigures(figures.picture.figures)) {
    list.push_back(std::move(figure));
  }
  return list;
}

FiguresList ListTotalFigures(const RunFigures& total) {
  FiguresList list = ListFigures(total, true);
  for (auto& figure : ListPictureFigures(total.picture.figures)) {
    list.push_back(std::move(figure));
  }
  return list;
}

void SayWhenNothingWasShown(const RunFigures& total) {
  // Tested first, because without a delivered frame the lack of pictures needs no explanation of
  // its own. A run that showed something prints nothing.
  if (total.camera.delivered == 0) {
    WriteWholeLine(STDERR_FILENO, "csi_app: the camera delivered no frame in this run");
  } else if (total.pictures == 0) {
    WriteWholeLine(STDERR_FILENO,
                   "csi_app: the camera delivered " + std::to_string(total.camera.delivered) +
                       " frames but none was drawn: the viewer ended before it showed one, or "
                       "its window was never shown");
  }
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
    const std::int64_t waitNs = WaitSoFarNs(ReadFrameAccounting().readerThread);
    RunFigures figures;
    if (wholeSecond) {
      figures = FiguresAt(now, pictures, waitNs);
    }
    ring_[samples_ % SAMPLE_RING] = Sample{now, pictures, waitNs};
    ++samples_;
    if (!wholeSecond) {
      continue;
    }
    lock.unlock();
    if (options_.printLines) {
      WriteWholeLine(STDERR_FILENO, FormatFiguresLine(figures, false));
      WriteWholeLine(STDERR_FILENO, FormatPictureLine(figures.picture.figures));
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
    // Set under the mutex, so the change cannot fall between the sampler's check of the predicate
    // and its sleep, where the notification would be lost.
    stopping_ = true;
  }
  stopRequested_.notify_all();
  // Stop runs twice when Finish comes before the destructor; the second time there is no thread
  // left to join. The mutex is already released here, since the sampler needs it to leave its
  // wait.
  if (sampler_.joinable()) {
    sampler_.join();
  }
  platform::SetPictureHook(nullptr);
}

std::string RunStats::Finish() {
  Stop();
  RunFigures figures;
  figures.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  figures.pictures = platform::PresentedFrameCount();
  figures.camera = ReadCameraFigures();
  figures.accounting = ReadFrameAccounting();
  // Delivered frames over the time capture ran; a run shorter than a second
  // counts as one, so a few frames never make a rate of thousands.
  figures.fps = static_cast<double>(figures.camera.delivered) /
                std::max(1.0, figures.accounting.capturedSeconds);
  figures.health = ReadFrameHealth();
  figures.picture = ReadPictureFigures();
  figures.glass = LastGlassFigures();
  figures.notWritten = RecordedNotWritten();
  {
    std::lock_guard lock(mutex_);
    const std::int64_t waitNs = WaitSoFarNs(figures.accounting.readerThread);
    figures.waitMs = waitNs < 0 ? -1 : static_cast<double>(waitNs) / 1e6;
  }
  total_ = figures;
  return FormatFiguresLine(figures, true);
}

}  // namespace launcher
