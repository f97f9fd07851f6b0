// The run's figures: what the camera did (camera_figures.h) and what the
// tool showed (pictures presented), once a second on standard error with
// --stats, in the SDL window's title, on demand for the `stats` script
// command, and as a total at exit.
#pragma once

#include <camera_figures.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace launcher {

struct RunFigures {
  double seconds = 0;          // since the run started
  std::uint64_t pictures = 0;  // presented so far
  double fps = 0;  // pictures in the last second; in a total, the mean while capture ran
  CameraFigures camera;
};

// "stats: time=2.00 pictures=60 fps=30.0 reads=60 delivered=60 empty=0
// size=1280x1024 format=YUV"; a total begins "stats: total time=...".
std::string FormatFiguresLine(const RunFigures& figures, bool total);
// What the window title shows after its own text: "1280x1024 YUV - 30.0 fps - 0 empty".
std::string FormatTitleFigures(const RunFigures& figures);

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
  // Stops the sampling and returns the `stats: total` line.
  std::string Finish();

 private:
  using Clock = std::chrono::steady_clock;
  struct Sample {
    Clock::time_point time;
    std::uint64_t pictures;
  };
  static constexpr int SAMPLES_PER_SECOND = 10;
  static constexpr int SAMPLE_RING = SAMPLES_PER_SECOND + 1;

  void Run();
  void Stop();
  // Under mutex_: the figures at `now`, fps against the newest sample at
  // least a second old (or the oldest kept).
  RunFigures FiguresAt(Clock::time_point now, std::uint64_t pictures) const;

  const Options options_;
  const Clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable stopRequested_;
  bool stopping_ = false;
  Sample ring_[SAMPLE_RING];
  int samples_ = 0;  // taken so far; ring_[(samples_ - 1) % SAMPLE_RING] is the newest
  std::thread sampler_;
};

}  // namespace launcher
