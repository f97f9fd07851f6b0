// The watcher's decisions: lost, back, restart once a second, a file's loop,
// and the stall rule.
#include "gst_stream_watch.h"

#include <algorithm>

namespace gst_camera {
namespace {

using namespace std::chrono_literals;

constexpr auto WATCH_RESTART_PERIOD = 1s;
// A stream that delivered and then shows nothing this long is lost: a
// network sender that stopped says nothing else. A slower source is given
// this many of its frame times instead.
constexpr auto WATCH_STALL = 2s;
constexpr double WATCH_STALL_FRAMES = 2.5;
// A bound on the limit, whatever a source's caps claim.
constexpr auto WATCH_STALL_MAX = std::chrono::milliseconds(std::chrono::hours(1));

// "2", "7.5": seconds as a line says them.
std::string WatchSeconds(std::chrono::milliseconds span) {
  std::string text = std::to_string(span.count() / 1000);
  if (const auto tenths = span.count() % 1000 / 100; tenths != 0) {
    text += "." + std::to_string(tenths);
  }
  return text;
}

}  // namespace

std::chrono::milliseconds StreamStallLimit(int numerator, int denominator) {
  const std::chrono::milliseconds floor(WATCH_STALL);
  if (numerator <= 0 || denominator <= 0) {
    return floor;
  }
  const double frameSeconds = static_cast<double>(denominator) / numerator;
  const double limitMs = std::min(WATCH_STALL_FRAMES * frameSeconds * 1000.0,
                                  static_cast<double>(WATCH_STALL_MAX.count()));
  return std::max(floor, std::chrono::milliseconds(static_cast<std::int64_t>(limitMs)));
}

WatchDecision StreamWatch::LoseStream(Clock::time_point now, const std::string& why) {
  WatchDecision decision{WatchDecision::Act::Stop, ""};
  if (!lost_) {
    decision.line = "gst camera: stream lost: " + why + "; restarting it once a second";
    lost_ = true;
  }
  nextRestart_ = now + WATCH_RESTART_PERIOD;
  return decision;
}

WatchDecision StreamWatch::OnBus(Clock::time_point now, Bus message, const std::string& why,
                                 const WatchFrames& frames) {
  if (message == Bus::EndOfStream && loopsAtEnd_ && !lost_) {
    if (frames.made > framesAtLoop_) {
      framesAtLoop_ = frames.made;
      return {WatchDecision::Act::SeekToStart, ""};
    }
    // Going back to the start would find nothing again, at once: a loop
    // that spins.
    return LoseStream(now, "the file ended with no picture since its start");
  }
  return LoseStream(now, message == Bus::EndOfStream ? "end of stream" : why);
}

WatchDecision StreamWatch::OnSeekFailed() { return {WatchDecision::Act::Restart, ""}; }

WatchDecision StreamWatch::OnTick(Clock::time_point now, const WatchFrames& frames) {
  const bool newFrames = frames.made > framesAtRestart_;
  if (!lost_ && newFrames) {
    if (now - frames.last > frames.stallLimit) {
      return LoseStream(now, "no picture for " + WatchSeconds(frames.stallLimit) + " s");
    }
    return {};
  }
  if (!lost_ && now - startedAt_ > frames.stallLimit) {
    return LoseStream(now, "no picture for " + WatchSeconds(frames.stallLimit) +
                               " s since it started" +
                               (frames.unusable.empty() ? "" : " (" + frames.unusable + ")"));
  }
  if (lost_ && newFrames) {
    lost_ = false;
    return {WatchDecision::Act::None, "gst camera: stream back"};
  }
  if (lost_ && now >= nextRestart_) {
    nextRestart_ = now + WATCH_RESTART_PERIOD;
    return {WatchDecision::Act::Restart, ""};
  }
  return {};
}

}  // namespace gst_camera
