// The start-up of one GStreamer pipeline behind a camera: the state changes
// to PLAYING and the waits for its first frame, each within the start bound
// and given up at the program's end, with the reason a start failed.
#include "gst_pipeline_stream.h"

#include <report_failure.h>

#include <string>
#include <thread>

#include "gst_camera.h"

namespace gst_camera {
namespace {

using namespace std::chrono_literals;

// How long start-up waits after PLAYING for a live source's first frame, so
// that a refused connection is a start-up error rather than a lost stream.
constexpr auto STREAM_LIVE_FIRST_FRAME = 1s;

std::string StreamNotStartedInTime() {
  return "the source did not start within " + std::to_string(STREAM_START_SECONDS) + " s";
}

}  // namespace

bool PipelineStream::Play(std::string* error) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(STREAM_START_SECONDS);
  GstStateChangeReturn result = GST_STATE_CHANGE_FAILURE;
  if (!ChangeToPlaying(deadline, result, error) || !WaitStarted(result, deadline, error)) {
    return false;
  }
  if (live_ ? !WaitLiveFirstFrame(deadline, error) : !WaitFirstPicture(deadline, error)) {
    return false;
  }
  watcher_ = std::thread([this] { Watch(); });
  return true;
}

// Whether the sink keeps frames for reads to pull (a source that is not
// live) or hands each to the slot (a live one, whose frames come on its
// own clock and are replaced by newer ones). Before PLAYING.
void PipelineStream::ConfigureSink() {
  if (live_) {
    g_object_set(parts_.sink, "sync", FALSE, nullptr);
  } else {
    g_object_set(parts_.sink, "drop", FALSE, nullptr);
  }
}

// PAUSED first, since only that step tells a live source (it cannot
// preroll), then PLAYING; each bounded by the deadline and the program's
// end. False with the reason in error when a change was given up on.
bool PipelineStream::ChangeToPlaying(Clock::time_point deadline, GstStateChangeReturn& result,
                                     std::string* error) {
  bool interrupted = false;
  const auto keepWaiting = [&] {
    interrupted = streamsInterrupted.load();
    return !interrupted && Clock::now() <= deadline;
  };
  StateChange change = ChangeStateBounded(parts_.pipeline, GST_STATE_PAUSED, keepWaiting);
  if (change.result == GST_STATE_CHANGE_NO_PREROLL) {
    // A live source's frames are shown as they come: their timestamps
    // follow the sender's clock, and a sink waiting on them stalls.
    live_ = true;
  }
  if (change.outcome == ChangeOutcome::Returned && change.result != GST_STATE_CHANGE_FAILURE) {
    ConfigureSink();
    pulledOnRead_.store(!live_);
  }
  if (change.outcome == ChangeOutcome::Returned && change.result != GST_STATE_CHANGE_FAILURE) {
    change = ChangeStateBounded(parts_.pipeline, GST_STATE_PLAYING, keepWaiting);
  }
  result = change.result;
  if (change.outcome == ChangeOutcome::NoThread) {
    return platform::ReportFailure(error, "cannot start a thread to open the source");
  }
  if (change.outcome == ChangeOutcome::GaveUp) {
    givenUp_ = change.pending;
    if (interrupted) {
      StartInterrupted(error);
      return false;
    }
    return platform::ReportFailure(error,
                                   StreamNotStartedInTime() + " (it has not finished opening)");
  }
  return true;
}

// Until the pipeline plays (a live source: until it is at least PAUSED),
// or an error, the program's end or the deadline.
bool PipelineStream::WaitStarted(GstStateChangeReturn result, Clock::time_point deadline,
                                 std::string* error) {
  for (bool first = true;; first = false) {
    // Not waiting the first time: a pipeline that is already playing
    // starts at once.
    if (PopStartError(error, first ? 0ms : STREAM_BUS_POLL) || StartInterrupted(error)) {
      return false;
    }
    if (result == GST_STATE_CHANGE_FAILURE) {
      // The element that refused posted why; find it among what is queued.
      while (gst_bus_have_pending(parts_.bus)) {
        if (PopStartError(error)) {
          return false;
        }
      }
      return platform::ReportFailure(error, "the pipeline could not be started");
    }
    GstState state = GST_STATE_NULL;
    gst_element_get_state(parts_.pipeline, &state, nullptr, 0);
    // A live source that sends nothing yet leaves the sink waiting for its
    // first frame, short of PLAYING; it has started all the same.
    if (state == GST_STATE_PLAYING || (live_ && state >= GST_STATE_PAUSED)) {
      return true;
    }
    if (Clock::now() > deadline) {
      return platform::ReportFailure(error, StreamNotStartedInTime());
    }
  }
}

// A source that reports its progress (rtspsrc connecting, setting up)
// has started only once that progress is complete or a frame came: a
// peer that accepts and never answers is a start-up error, not a stream
// lost later.
bool PipelineStream::WaitLiveFirstFrame(Clock::time_point deadline, std::string* error) {
  const Clock::time_point firstFrameBound = Clock::now() + STREAM_LIVE_FIRST_FRAME;
  while (slot_.FramesMade() == 0) {
    const Clock::time_point now = Clock::now();
    if (!progressPending_ && now >= firstFrameBound) {
      break;
    }
    if (now > deadline) {
      return platform::ReportFailure(error, StreamNotStartedInTime() + " (" + progressText_ + ")");
    }
    if (PopStartError(error) || StartInterrupted(error)) {
      return false;
    }
  }
  return true;
}

// A source that is not live has its first frame ready once it plays; a
// start that gives none the camera can show is an error, not a silence.
bool PipelineStream::WaitFirstPicture(Clock::time_point deadline, std::string* error) {
  while (slot_.FramesMade() == 0) {
    if (slot_.FramesUnusable() > 0) {
      return platform::ReportFailure(error, "the source gives " + slot_.UnusableText());
    }
    if (Clock::now() > deadline) {
      return platform::ReportFailure(error, StreamNotStartedInTime() + " (no picture came)");
    }
    if (PopStartError(error) || StartInterrupted(error)) {
      return false;
    }
  }
  return true;
}

// During start-up: true, with GStreamer's words in error (when given), when
// the pipeline failed. Other messages are dropped so the bus does not grow.
bool PipelineStream::PopStartError(std::string* error, std::chrono::milliseconds wait) {
  GstMessage* message = gst_bus_timed_pop(
      parts_.bus, std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count());
  if (!message) {
    return false;
  }
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_PROGRESS) {
    progressPending_ = PipelineProgressPending(message, progressText_);
  }
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
    gst_message_unref(message);
    // An end before any picture: a file that holds none GStreamer can
    // decode, a source told to make none. Looping or restarting it would
    // find nothing again.
    if (slot_.FramesMade() == 0) {
      platform::ReportFailure(
          error, "the source ended before its first picture (it holds none GStreamer can decode)");
      return true;
    }
    endedAtStart_ = true;
    return false;
  }
  const bool failed = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
  if (failed) {
    const std::string text = PipelineErrorText(message);
    notNegotiated_ = PipelineNotNegotiated(message, text);
    const std::string oversize =
        notNegotiated_ ? PipelineOversizeText(parts_.pipeline, GST_MESSAGE_SRC(message)) : "";
    oversized_ = !oversize.empty();
    platform::ReportFailure(error, oversized_ ? oversize : text);
  }
  gst_message_unref(message);
  return failed;
}

bool PipelineStream::StartInterrupted(std::string* error) {
  if (!streamsInterrupted.load()) {
    return false;
  }
  platform::ReportFailure(error, "start-up interrupted: the program is ending");
  return true;
}

}  // namespace gst_camera
