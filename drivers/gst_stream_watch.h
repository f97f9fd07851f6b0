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
  std::uint64_t made = 0;
  std::chrono::steady_clock::time_point last{};  // the newest one's arrival
  std::chrono::milliseconds stallLimit{0};
};

class StreamWatch {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Bus { EndOfStream, Error };

  // loopsAtEnd: a file, whose end of stream goes back to its start.
  explicit StreamWatch(bool loopsAtEnd) : loopsAtEnd_(loopsAtEnd) {}

  // A bus message; `why` is GStreamer's words for an error.
  WatchDecision OnBus(Clock::time_point now, Bus message, const std::string& why);
  // The seek back to the start did not take: a new pipeline instead.
  WatchDecision OnSeekFailed();
  // After every wait for a bus message, with or without one.
  WatchDecision OnTick(Clock::time_point now, const WatchFrames& frames);
  // The pipeline has reached NULL: no frame comes after `framesMade` until
  // the stream runs again, so one after it proves the restart worked.
  void Stopped(std::uint64_t framesMade) { framesAtRestart_ = framesMade; }

  bool Lost() const { return lost_; }

 private:
  WatchDecision LoseStream(Clock::time_point now, const std::string& why);

  const bool loopsAtEnd_;
  bool lost_ = false;
  Clock::time_point nextRestart_{};
  std::uint64_t framesAtRestart_ = 0;
};

}  // namespace gst_camera
