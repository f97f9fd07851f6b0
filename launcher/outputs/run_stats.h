// The run's figures: what the camera did (camera_figures.h) and what the
// tool showed (pictures presented), once a second on standard error with
// --stats, in the SDL window's title, on demand for the `stats` script
// command, and as a total at exit; the frame accounting's timings with them.
#pragma once

#include <camera_core/camera_figures.h>
#include <camera_core/frame_accounting.h>
#include <camera_core/frame_checks.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "outputs/glass_figures.h"
#include "outputs/thread_wait.h"

namespace launcher {

// The rows of the tool's control strip, above its picture on the screen.
inline constexpr int TOOL_STRIP_HEIGHT = 25;

struct RunFigures {
  double seconds = 0;          // since the run started
  std::uint64_t pictures = 0;  // presented so far
  double fps = 0;  // pictures in the last second; in a total, the mean while capture ran
  CameraFigures camera;
  FrameAccounting accounting;
  FrameHealth health;
  MeasuredPicture picture;  // the latest frame measured
  GlassFigures glass;       // of the last latency probe; flashes 0 when none ran
  // The capture worker's wait to run: in the last second, in a total over
  // the run; negative when unknown.
  double waitMs = -1;
  std::optional<std::uint64_t> notWritten;  // by the recorder; none without --record
  bool cropped = false;  // the latest frame is larger than the screen shows below the strip
};

// The figures in the order of the line, each key with its value as the line
// shows it ("-" for a timing the source cannot give). The live line's
// timings cover the last second; a total's cover the run and add the
// percentiles.
using FiguresList = std::vector<std::pair<std::string, std::string>>;
FiguresList ListFigures(const RunFigures& figures, bool total);
// "stats: time=2.00 pictures=60 fps=30.0 reads=60 delivered=60 empty=0
// size=1280x1024 format=YUV lost=0 ..."; a total begins "stats: total time=...".
std::string FormatFiguresLine(const RunFigures& figures, bool total);
// The total's figures with the picture figures: what `expect` holds a run to
// once it has ended.
FiguresList ListTotalFigures(const RunFigures& total);

// What the window title shows after its own text:
// "1280x1024 YUV - 30.0 fps - 0 empty - 2 lost - latency 14 ms" (no
// latency part when the source has no capture time), then " - cropped" when
// the screen shows only part of the picture.
std::string FormatTitleFigures(const RunFigures& figures);

// At exit, a line on standard error when the camera delivered no frame at
// all, or delivered frames of which none was drawn, and why.
void SayWhenNothingWasShown(const RunFigures& total);

class RunStats {
 public:
  struct Options {
    bool printLines = false;   // --stats: a line on standard error every second
    bool showInTitle = false;  // the sdl display shows the figures in its title
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();  // time 0
  };

  // Starts the sampling thread, which reads only counters and never waits
  // for the tool's threads.
  explicit RunStats(Options options);
  ~RunStats();
  RunStats(const RunStats&) = delete;
  RunStats& operator=(const RunStats&) = delete;

  // The figures line for now, fps over the last second. Any thread.
  std::string CurrentLine();
  // The figures for now, fps and timings over the last second. Any thread.
  RunFigures Current();
  // The live line's figures as a list, with the total's percentiles so far
  // and the picture figures.
  FiguresList CurrentFigures();
  // Stops the sampling and returns the `stats: total` line.
  std::string Finish();
  // The figures of the total line, once Finish has run.
  const RunFigures& Total() const { return total_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Sample {
    Clock::time_point time;
    std::uint64_t pictures;
    std::int64_t waitNs;  // the reading threads' wait so far; -1 unknown
  };
  static constexpr int SAMPLES_PER_SECOND = 10;
  static constexpr int SAMPLE_RING = SAMPLES_PER_SECOND + 1;

  void Run();
  void Stop();
  // Under mutex_: the figures at `now`, fps against the newest sample at
  // least a second old (or the oldest kept).
  RunFigures FiguresAt(Clock::time_point now, std::uint64_t pictures, std::int64_t waitNs) const;
  // Under mutex_: the reading threads' wait so far, -1 unknown.
  std::int64_t WaitSoFarNs(int readerThread);

  const Options options_;
  const Clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable stopRequested_;
  bool stopping_ = false;
  Sample ring_[SAMPLE_RING];
  int samples_ = 0;  // taken so far; ring_[(samples_ - 1) % SAMPLE_RING] is the newest
  ReaderWait readerWait_;
  RunFigures total_;
  std::thread sampler_;
};

}  // namespace launcher
