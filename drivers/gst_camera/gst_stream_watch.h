// What a running stream's watcher decides, as a small state machine with
// no GStreamer in it: fed the time, the frames the stream made and its bus
// messages, it says when the stream is lost, when it is back, when to
// restart it and when a file goes back to its start, and the lines to say.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace gst_camera {

// How long a stream that delivered may show nothing before it is lost: 2 s,
// or 2.5 frame times of a slower source (framesPerSecond as the fraction
// numerator / denominator of its caps; 0 or less: unknown, 2 s).
std::chrono::milliseconds StreamStallLimit(int numerator, int denominator);

// What the watcher does next; `line`, when not empty, is said first.
struct WatchDecision {
  enum class Act {
    None,
    SeekToStart,  // a file at its end: back to its start
    Stop,         // to NULL, the frame kept dropped; then Stopped()
    Restart,      // Stop, then a new pipeline from the same description
  };
  Act act = Act::None;
  std::string line;
  bool operator==(const WatchDecision&) const = default;
};

// The frames the stream made, as its frame slot counts them.
struct WatchFrames {
  std::uint64_t made = 0;                        // usable ones: frames a read can show
  std::chrono::steady_clock::time_point last{};  // the newest one's arrival
  std::chrono::milliseconds stallLimit{0};
  std::string unusable;  // when frames came that no read can show: what they are
};

class StreamWatch {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Bus { EndOfStream, Error };

  // loopsAtEnd: a file, whose end of stream goes back to its start.
  StreamWatch(bool loopsAtEnd, Clock::time_point started)
      : loopsAtEnd_(loopsAtEnd), startedAt_(started) {}

  // A bus message; `why` is GStreamer's words for an error. A file that
  // ends with no picture since its start does not loop: it is lost.
  WatchDecision OnBus(Clock::time_point now, Bus message, const std::string& why,
                      const WatchFrames& frames);
  // The seek back to the start did not take: a new pipeline instead.
  WatchDecision OnSeekFailed();
  // After every wait for a bus message, with or without one. A stream is
  // lost when it showed nothing for the stall limit: since its newest
  // picture, or since it started when it has shown none.
  WatchDecision OnTick(Clock::time_point now, const WatchFrames& frames);
  // The pipeline has reached NULL at `now`: no frame comes after
  // `framesMade` until the stream runs again, so one after it proves the
  // restart worked.
  void Stopped(std::uint64_t framesMade, Clock::time_point now) {
    framesAtRestart_ = framesMade;
    framesAtLoop_ = framesMade;
    startedAt_ = now;
  }

  bool Lost() const { return lost_; }

 private:
  WatchDecision LoseStream(Clock::time_point now, const std::string& why);

  const bool loopsAtEnd_;
  bool lost_ = false;
  Clock::time_point startedAt_;
  Clock::time_point nextRestart_{};
  std::uint64_t framesAtRestart_ = 0;
  std::uint64_t framesAtLoop_ = 0;  // at the last start or seek to the start
};

}  // namespace gst_camera
