// The stream watch's decisions on a fake clock: each case a sequence of
// bus messages and ticks, with the frames made so far, and what the watch
// must decide and say at each step. The real-time runs in
// gst_camera_test.cpp and gst_network_test.cpp are the end-to-end proof.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gst_camera/gst_stream_watch.h"

namespace gst_camera {
namespace {

using namespace std::chrono_literals;
using Act = WatchDecision::Act;

// Plays tables of timed steps through a StreamWatch and compares the act and the line of each
// decision with the table. A case gets a fresh watch and a fresh WatchFrames; a step first brings
// the frame count and the time of the last frame up to date, then delivers its event through
// OnTick, OnBus or OnSeekFailed. After a Stop or a Restart the loop calls Stopped, so what a step
// expects depends on the steps before it, and the steps of a case must stay in time order.
enum class Event { Tick, EndOfStream, Error, SeekFailed };

// Times count from the case's origin, not from the step before. Two steps may share a time, as an
// end of stream and its failed seek do at 1000 ms.
struct Step {
  int atMs;
  Event event;
  std::uint64_t frames;  // made so far; a step that raises it is a frame's arrival
  Act act;
  // The whole text is compared, so an empty line means the watch must say nothing, as with a
  // second error while the stream is already lost.
  std::string line;
};

struct Case {
  std::string name;
  // Also picks the error text that the test loop sends: "demux: cut" when true, "src: broken" when
  // false.
  bool loopsAtEnd;
  // The limit itself is still in time: with 2000 and the last frame at 0, the tick at 2000 expects
  // None and the one at 2001 expects Stop.
  int stallMs;
  std::vector<Step> steps;
  // Expected in parentheses after the reason. It stands last with a default, so the other cases
  // can leave it out.
  std::string unusable = "";  // what the frames that no read can show are
};

// A loss line is LOST, the reason, then AGAIN. These strings must stay above CASES, which is built
// from them in order of definition.
const std::string LOST = "gst camera: stream lost: ";
const std::string AGAIN = "; restarting it once a second";
const std::string BACK = "gst camera: stream back";

// Restarts are due a second after the last stop or restart. In the error case the restart at 1100
// fails at 1200, so the tick at 2100 (900 ms later) expects None and the one at 2200 expects
// Restart.
const Case CASES[] = {
    {"a stream that keeps delivering is never lost",
     false,
     2000,
     {{0, Event::Tick, 1, Act::None, ""},
      {1900, Event::Tick, 2, Act::None, ""},
      {3900, Event::Tick, 3, Act::None, ""},
      {5900, Event::Tick, 3, Act::None, ""}}},
    {"no picture for the stall limit: lost once, restarted each second, back",
     false,
     2000,
     {{0, Event::Tick, 5, Act::None, ""},
      {2000, Event::Tick, 5, Act::None, ""},
      {2001, Event::Tick, 5, Act::Stop, LOST + "no picture for 2 s" + AGAIN},
      {2500, Event::Tick, 5, Act::None, ""},
      {3001, Event::Tick, 5, Act::Restart, ""},
      {3500, Event::Tick, 5, Act::None, ""},
      {4001, Event::Tick, 5, Act::Restart, ""},
      {4100, Event::Tick, 6, Act::None, BACK},
      {5000, Event::Tick, 7, Act::None, ""}}},
    {"a slower source is given its own limit, said in tenths",
     false,
     7500,
     {{0, Event::Tick, 1, Act::None, ""},
      {7500, Event::Tick, 1, Act::None, ""},
      {7501, Event::Tick, 1, Act::Stop, LOST + "no picture for 7.5 s" + AGAIN}}},
    {"an error is one line; errors while lost say nothing and put the restart back",
     false,
     2000,
     {{0, Event::Tick, 3, Act::None, ""},
      {100, Event::Error, 3, Act::Stop, LOST + "src: broken" + AGAIN},
      {100, Event::Tick, 3, Act::None, ""},
      {1100, Event::Tick, 3, Act::Restart, ""},
      {1200, Event::Error, 3, Act::Stop, ""},
      {2100, Event::Tick, 3, Act::None, ""},
      {2200, Event::Tick, 3, Act::Restart, ""},
      {2300, Event::Tick, 4, Act::None, BACK}}},
    {"a live stream's end is a lost stream",
     false,
     2000,
     {{0, Event::Tick, 2, Act::None, ""},
      {50, Event::EndOfStream, 2, Act::Stop, LOST + "end of stream" + AGAIN},
      {1050, Event::Tick, 2, Act::Restart, ""},
      {1100, Event::Tick, 3, Act::None, BACK}}},
    {"a file goes back to its start at its end, and restarts when the seek fails",
     true,
     2000,
     {{0, Event::Tick, 10, Act::None, ""},
      {500, Event::EndOfStream, 10, Act::SeekToStart, ""},
      {500, Event::Tick, 11, Act::None, ""},
      {1000, Event::EndOfStream, 20, Act::SeekToStart, ""},
      {1000, Event::SeekFailed, 20, Act::Restart, ""},
      {1050, Event::Tick, 21, Act::None, ""}}},
    {"a file that failed loops no more until it is back",
     true,
     2000,
     {{0, Event::Tick, 10, Act::None, ""},
      {100, Event::Error, 10, Act::Stop, LOST + "demux: cut" + AGAIN},
      {1100, Event::Tick, 10, Act::Restart, ""},
      {1150, Event::EndOfStream, 10, Act::Stop, ""},
      {2150, Event::Tick, 10, Act::Restart, ""},
      {2200, Event::Tick, 11, Act::None, BACK},
      {2700, Event::EndOfStream, 15, Act::SeekToStart, ""}}},
    {"a stream that gives no picture after its start is lost once and retried each second",
     false,
     2000,
     {{0, Event::Tick, 0, Act::None, ""},
      {2000, Event::Tick, 0, Act::None, ""},
      {2001, Event::Tick, 0, Act::Stop, LOST + "no picture for 2 s since it started" + AGAIN},
      {3001, Event::Tick, 0, Act::Restart, ""},
      {3500, Event::Tick, 0, Act::None, ""},
      {4001, Event::Tick, 0, Act::Restart, ""},
      {5001, Event::Tick, 0, Act::Restart, ""},
      {5100, Event::Tick, 1, Act::None, BACK}}},
    {"frames that no read can show are said once, as what they are",
     false,
     2000,
     {{0, Event::Tick, 0, Act::None, ""},
      {2001, Event::Tick, 0, Act::Stop,
       LOST + "no picture for 2 s since it started (pictures of 1x1 YUY2)" + AGAIN},
      {3001, Event::Tick, 0, Act::Restart, ""},
      {4001, Event::Tick, 0, Act::Restart, ""}},
     "pictures of 1x1 YUY2"},
    {"a file that ends with no picture since its start does not spin: lost, retried each second",
     true,
     2000,
     {{0, Event::Tick, 0, Act::None, ""},
      {5, Event::EndOfStream, 0, Act::Stop,
       LOST + "the file ended with no picture since its start" + AGAIN},
      {10, Event::Tick, 0, Act::None, ""},
      {1005, Event::Tick, 0, Act::Restart, ""},
      {1010, Event::EndOfStream, 0, Act::Stop, ""},
      {1500, Event::Tick, 0, Act::None, ""},
      {2010, Event::Tick, 0, Act::Restart, ""}}},
    {"a file that played and then gives no picture before its end is lost once",
     true,
     2000,
     {{0, Event::Tick, 30, Act::None, ""},
      {1000, Event::EndOfStream, 30, Act::SeekToStart, ""},
      {1010, Event::EndOfStream, 30, Act::Stop,
       LOST + "the file ended with no picture since its start" + AGAIN},
      {2010, Event::Tick, 30, Act::Restart, ""},
      {2050, Event::Tick, 31, Act::None, BACK}}},
    {"a seek that fails starts the stream anew, and its no-picture clock with it",
     true,
     2000,
     {{0, Event::Tick, 10, Act::None, ""},
      {3000, Event::EndOfStream, 10, Act::SeekToStart, ""},
      {3000, Event::SeekFailed, 10, Act::Restart, ""},
      {5000, Event::Tick, 10, Act::None, ""},
      {5001, Event::Tick, 10, Act::Stop, LOST + "no picture for 2 s since it started" + AGAIN}}},
};

TEST(GstStreamWatch, DecidesLostBackRestartAndLoopFromTheClockFramesAndBus) {
  // A fixed point instead of a reading of the clock, so the machine's speed cannot change a
  // result.
  const StreamWatch::Clock::time_point origin{};
  for (const Case& each : CASES) {
    SCOPED_TRACE(each.name);
    StreamWatch watch(each.loopsAtEnd, origin);
    // The last frame's time starts at the origin, so a case that begins with no frames has its
    // stall measured from there.
    WatchFrames frames{0, origin, std::chrono::milliseconds(each.stallMs), each.unusable};
    for (const Step& step : each.steps) {
      SCOPED_TRACE("at " + std::to_string(step.atMs) + " ms");
      const auto now = origin + std::chrono::milliseconds(step.atMs);
      // Must come before the event, or the tick that brings a new frame could not report the
      // stream back. An unchanged count keeps the old time: in the first case the tick at 5900
      // still sees the frame of 3900, exactly 2000 ms old, and expects None.
      if (step.frames != frames.made) {
        frames.made = step.frames;
        frames.last = now;
      }
      WatchDecision decision;
      switch (step.event) {
        case Event::Tick:
          decision = watch.OnTick(now, frames);
          break;
        case Event::EndOfStream:
          // No text goes with an end of stream; the watch words the reason itself.
          decision = watch.OnBus(now, StreamWatch::Bus::EndOfStream, "", frames);
          break;
        case Event::Error:
          decision = watch.OnBus(now, StreamWatch::Bus::Error,
                                 each.loopsAtEnd ? "demux: cut" : "src: broken", frames);
          break;
        case Event::SeekFailed:
          // Gets neither time nor frames. The restart's time reaches the watch through Stopped
          // below: after the failed seek at 3000 the tick at 5000 expects None and the one at 5001
          // a loss, although the last frame came at 0.
          decision = watch.OnSeekFailed();
          break;
      }
      EXPECT_EQ(decision.act, step.act);
      EXPECT_EQ(decision.line, step.line);
      // As the watcher does: once stopped, no frame comes until it runs again.
      if (decision.act == Act::Stop || decision.act == Act::Restart) {
        // Follows the watch's actual decision, not the table's, so one wrong decision can make
        // later steps of the same case fail too. SeekToStart makes no such call.
        watch.Stopped(frames.made, now);
      }
    }
  }
}

}  // namespace
}  // namespace gst_camera
