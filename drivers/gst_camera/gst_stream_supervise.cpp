// The watcher of one started GStreamer pipeline behind a camera: every bus
// message after start-up, and what the stream watch decides carried out (a
// failed or ended stream reported and restarted, a file looped).
#include "gst_pipeline_stream.h"

#include <pthread.h>

#include <string>

namespace gst_camera {

void PipelineStream::Notice(const std::string& line) {
  if (notices_) {
    notices_(line);
  }
}

// Once NULL is reached no streaming thread runs, so the count is final
// and a frame after it proves the restart worked.
// The frame left from before is dropped: reads deliver nothing until the
// stream is back.
void PipelineStream::StopForRestart(StreamWatch& watch) {
  gst_element_set_state(parts_.pipeline, GST_STATE_NULL);
  watch.Stopped(slot_.FramesMade(), Clock::now());
  slot_.SkipNewest();
}

// A new pipeline from the same description: one brought back from NULL
// would keep no link made to a pad that appears while it runs (decodebin,
// rtspsrc), since those links are made once.
void PipelineStream::Restart(StreamWatch& watch) {
  StopForRestart(watch);
  PipelineParts fresh;
  if (!PipelineBuild(setup_, fresh, nullptr)) {
    return;  // built once already; tried again next second
  }
  {
    std::lock_guard lock(askMutex_);
    parts_.Free();
    parts_ = fresh;
    ApplyAskedCaps();
  }
  Connect();
  ConfigureSink();
  const StateChange change =
      ChangeStateBounded(parts_.pipeline, GST_STATE_PLAYING, [this] { return !ShouldStop(); });
  givenUp_ = change.pending;
}

// What the watch decided, done; its line said after, so that reads
// deliver nothing from the moment a stream is said to be lost.
void PipelineStream::Carry(StreamWatch& watch, const WatchDecision& decision) {
  switch (decision.act) {
    case WatchDecision::Act::None:
      break;
    case WatchDecision::Act::SeekToStart:
      if (!gst_element_seek_simple(
              parts_.pipeline, GST_FORMAT_TIME,
              static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0)) {
        Carry(watch, watch.OnSeekFailed());
      }
      break;
    case WatchDecision::Act::Stop:
      StopForRestart(watch);
      break;
    case WatchDecision::Act::Restart:
      Restart(watch);
      break;
  }
  if (!decision.line.empty()) {
    Notice(decision.line);
  }
}

// Every bus message goes through here after start-up, so the bus never
// grows; failures and ends of stream decide what happens next.
void PipelineStream::Watch() {
  pthread_setname_np(pthread_self(), "gst-watch");
  StreamWatch watch(setup_.end == StreamEnd::Loop, Clock::now());
  if (endedAtStart_) {
    Carry(watch, watch.OnBus(Clock::now(), StreamWatch::Bus::EndOfStream, "", Frames()));
  }
  while (!ShouldStop()) {
    GstMessage* message = gst_bus_timed_pop(
        parts_.bus, std::chrono::duration_cast<std::chrono::nanoseconds>(STREAM_BUS_POLL).count());
    const Clock::time_point now = Clock::now();
    if (message) {
      const GstMessageType type = GST_MESSAGE_TYPE(message);
      if (type == GST_MESSAGE_EOS) {
        Carry(watch, watch.OnBus(now, StreamWatch::Bus::EndOfStream, "", Frames()));
      } else if (type == GST_MESSAGE_ERROR) {
        Carry(watch,
              watch.OnBus(now, StreamWatch::Bus::Error, PipelineErrorText(message), Frames()));
      }
      gst_message_unref(message);
    }
    Carry(watch, watch.OnTick(now, Frames()));
  }
}

WatchFrames PipelineStream::Frames() {
  WatchFrames frames{slot_.FramesMade(), slot_.LastFrameTime(), slot_.StallLimit(), ""};
  if (slot_.FramesUnusable() > 0) {
    frames.unusable = slot_.UnusableText();
  }
  return frames;
}

}  // namespace gst_camera
