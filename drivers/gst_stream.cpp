// The supervisor of one GStreamer pipeline behind a camera: its start-up
// within the bound, the frames its sink hands to the frame slot, the reads,
// and the watcher thread that carries out what the stream watch decides
// (a failed or ended stream reported and restarted, a file looped).
#include "gst_stream.h"

// The platform's header first: GLib defines TRUE and FALSE as macros only
// where they are not defined yet.
#include <camera_protocol.h>
#include <report_failure.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "gst_camera.h"
#include "gst_frame_slot.h"
#include "gst_pipeline.h"
#include "gst_state_change.h"
#include "gst_stream_watch.h"

namespace gst_camera {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long start-up waits after PLAYING for a live source's first frame, so
// that a refused connection is a start-up error rather than a lost stream.
constexpr auto STREAM_LIVE_FIRST_FRAME = 1s;
constexpr auto STREAM_BUS_POLL = 50ms;
// How long the end waits for the pipeline to stop before leaving it behind.
constexpr auto STREAM_STOP_BOUND = 500ms;

struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const FrameSize&) const = default;
};

// Set once the program is ending; the streams alive then, to wake their reads.
std::atomic<bool> streamsInterrupted{false};
std::mutex liveStreamsMutex;
class PipelineStream;
std::vector<PipelineStream*> liveStreams;

std::string StreamNotStartedInTime() {
  return "the source did not start within " + std::to_string(GST_CAMERA_START_SECONDS) + " s";
}

class PipelineStream final : public GstStream {
 public:
  PipelineStream(const StreamSetup& setup, PipelineParts parts, NoticeSink notices)
      : setup_(setup), parts_(parts), notices_(std::move(notices)) {
    Connect();
    std::lock_guard lock(liveStreamsMutex);
    liveStreams.push_back(this);
  }

  ~PipelineStream() override {
    {
      std::lock_guard lock(liveStreamsMutex);
      std::erase(liveStreams, this);
    }
    stopping_.store(true);
    {
      // The watcher waits on the bus: a message of the camera's own wakes it
      // at once, so closing never waits out a poll.
      std::lock_guard lock(askMutex_);
      if (parts_.bus) {
        gst_bus_post(parts_.bus, gst_message_new_application(
                                     nullptr, gst_structure_new_empty(STREAM_OWN_PREFIX "wake")));
      }
    }
    if (watcher_.joinable()) {
      watcher_.join();
    }
    std::lock_guard lock(askMutex_);
    if (!HandToPendingChange(givenUp_, parts_)) {
      StopBounded();
    }
    // The slot goes after: no callback runs once the pipeline is at NULL.
  }

  // Under liveStreamsMutex, so the stream is alive.
  void WakeReads() { slot_.Wake(); }

  // Asks the source for the size when it is new. From a read (the pipeline
  // runs, so a decoder's output is linked and says its own size): whether
  // the source can give it, so that reads wait for a frame in that mode.
  bool AskFor(const FrameSize& size, bool fromRead) {
    std::lock_guard lock(askMutex_);
    if (asked_ != size) {
      asked_ = size;
      ApplyAskedCaps();
      askedLookedAt_ = false;
    }
    if (fromRead && !askedLookedAt_) {
      sourceGivesAsked_ = SourceOffersSize(size);
      askedLookedAt_ = true;
    }
    return sourceGivesAsked_ && askedLookedAt_;
  }

  // Whether what feeds the tail's caps filter (the source through the
  // conversion, which keeps the size) can make frames of this size: a test
  // source, a device mode, a scaler in the description. Under askMutex_.
  bool SourceOffersSize(const FrameSize& size) const {
    GstPad* input = gst_element_get_static_pad(parts_.capsFilter, "sink");
    if (!input) {
      return false;
    }
    GstCaps* wanted =
        gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, static_cast<int>(size.width),
                            "height", G_TYPE_INT, static_cast<int>(size.height), nullptr);
    GstCaps* offered = gst_pad_peer_query_caps(input, wanted);
    const bool offers = offered && !gst_caps_is_empty(offered) && !gst_caps_is_any(offered);
    if (offered) {
      gst_caps_unref(offered);
    }
    gst_caps_unref(wanted);
    gst_object_unref(input);
    return offers;
  }

  // Whether start-up failed because the source's formats did not fit a
  // tail without a decoder.
  // A source too large is not tried again through the decoder, which would
  // take its frames whatever their size, and so make one.
  bool FailedUndecoded() const { return notNegotiated_ && !oversized_ && !parts_.decoded; }

  bool Play(std::string* error) {
    const Clock::time_point deadline =
        Clock::now() + std::chrono::seconds(GST_CAMERA_START_SECONDS);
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

  std::size_t ReadNewest(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                         std::uint8_t* out, std::chrono::milliseconds wait,
                         camera_core::FrameStamp* stamp) override {
    bool sourceSized = AskFor(FrameSize{width, height}, true);
    if (pulledOnRead_.load()) {
      PullForRead(Clock::now() + wait, sourceSized ? FrameSize{width, height} : FrameSize{});
      wait = 0ms;
    }
    const std::size_t written =
        slot_.Read(width, height, format, out, wait, streamsInterrupted, stamp, &sourceSized);
    if (!sourceSized) {
      std::lock_guard lock(askMutex_);
      sourceGivesAsked_ = false;
    }
    return written;
  }

 private:
  // The sink's streaming thread: keep the newest frame, drop the one before.
  // Only the buffer is kept: appsink reuses its sample object, and changes
  // its caps in place when it is not shared.
  static GstFlowReturn OnNewSample(GstAppSink* sink, gpointer self) {
    auto* stream = static_cast<PipelineStream*>(self);
    if (!stream->published_.load(std::memory_order_acquire)) {
      return GST_FLOW_OK;
    }
    if (stream->pulledOnRead_.load()) {
      // Left in the sink, which holds the source back until a read pulls it.
      GstPad* input = gst_element_get_static_pad(GST_ELEMENT(sink), "sink");
      GstCaps* caps = input ? gst_pad_get_current_caps(input) : nullptr;
      const bool first = stream->slot_.Announce(caps);
      if (caps) {
        gst_caps_unref(caps);
      }
      if (input) {
        gst_object_unref(input);
      }
      if (first) {
        PostFirstFrame(sink);
      }
      return GST_FLOW_OK;
    }
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) {
      return GST_FLOW_OK;
    }
    if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
      // The stream is not touched after Publish: the stream's end is ordered
      // after a callback only through the slot's lock.
      const bool first =
          stream->slot_.Publish(buffer, gst_sample_get_caps(sample),
                                FrameCaptureNs(buffer, gst_sample_get_segment(sample),
                                               gst_element_get_base_time(GST_ELEMENT(sink))));
      if (first) {
        PostFirstFrame(sink);
      }
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }

  // Start-up waits on the bus for the first frame: this ends the wait at
  // once rather than at its next poll.
  static void PostFirstFrame(GstAppSink* sink) {
    gst_element_post_message(
        GST_ELEMENT(sink),
        gst_message_new_application(GST_OBJECT(sink),
                                    gst_structure_new_empty(STREAM_OWN_PREFIX "first")));
  }

  // A source that is not live makes a frame only when a read has taken the
  // one before: the sink keeps one and blocks its streaming thread on the
  // next, so a stopped capture or an idle reader costs the source nothing.
  // The frame pulled goes through the slot like a live source's.
  // With a size (the source was asked for it and can give it), frames of
  // another size, made before the source changed mode, are passed over.
  void PullForRead(Clock::time_point until, FrameSize sized) {
    for (;;) {
      const std::uint64_t seen = slot_.AnnouncedCount();
      GstElement* sink = nullptr;
      {
        std::lock_guard lock(askMutex_);
        if (parts_.sink) {
          sink = GST_ELEMENT(gst_object_ref(parts_.sink));
        }
      }
      if (!sink) {
        return;
      }
      slot_.BeforePull();
      GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 0);
      if (sample) {
        if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
          slot_.PublishPulled(buffer, gst_sample_get_caps(sample),
                              FrameCaptureNs(buffer, gst_sample_get_segment(sample),
                                             gst_element_get_base_time(sink)));
        }
        gst_sample_unref(sample);
      }
      gst_object_unref(sink);
      const bool done =
          sample && (sized == FrameSize{} || slot_.NewestIsSized(sized.width, sized.height));
      if (done || !slot_.WaitAnnounced(seen, until, streamsInterrupted)) {
        return;
      }
    }
  }

  // Whether the sink keeps frames for reads to pull (a source that is not
  // live) or hands each to the slot (a live one, whose frames come on its
  // own clock and are replaced by newer ones). Before PLAYING.
  void ConfigureSink() {
    if (live_) {
      g_object_set(parts_.sink, "sync", FALSE, nullptr);
    } else {
      g_object_set(parts_.sink, "drop", FALSE, nullptr);
    }
  }

  // PAUSED first, since only that step tells a live source (it cannot
  // preroll), then PLAYING; each bounded by the deadline and the program's
  // end. False with the reason in error when a change was given up on.
  bool ChangeToPlaying(Clock::time_point deadline, GstStateChangeReturn& result,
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
  bool WaitStarted(GstStateChangeReturn result, Clock::time_point deadline, std::string* error) {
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
  bool WaitLiveFirstFrame(Clock::time_point deadline, std::string* error) {
    const Clock::time_point firstFrameBound = Clock::now() + STREAM_LIVE_FIRST_FRAME;
    while (slot_.FramesMade() == 0) {
      const Clock::time_point now = Clock::now();
      if (!progressPending_ && now >= firstFrameBound) {
        break;
      }
      if (now > deadline) {
        return platform::ReportFailure(error,
                                       StreamNotStartedInTime() + " (" + progressText_ + ")");
      }
      if (PopStartError(error) || StartInterrupted(error)) {
        return false;
      }
    }
    return true;
  }

  // A source that is not live has its first frame ready once it plays; a
  // start that gives none the camera can show is an error, not a silence.
  bool WaitFirstPicture(Clock::time_point deadline, std::string* error) {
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
  bool PopStartError(std::string* error, std::chrono::milliseconds wait = STREAM_BUS_POLL) {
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
            error,
            "the source ended before its first picture (it holds none GStreamer can decode)");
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

  static bool StartInterrupted(std::string* error) {
    if (!streamsInterrupted.load()) {
      return false;
    }
    platform::ReportFailure(error, "start-up interrupted: the program is ending");
    return true;
  }

  void Notice(const std::string& line) {
    if (notices_) {
      notices_(line);
    }
  }

  // Under askMutex_ or before any reader exists.
  void ApplyAskedCaps() {
    GstCaps* caps = gst_caps_from_string(PipelineCapsText(asked_.width, asked_.height).c_str());
    g_object_set(parts_.capsFilter, "caps", caps, nullptr);
    gst_caps_unref(caps);
  }

  void Connect() {
    // Published with release, read with acquire by each callback: the
    // callbacks run on GStreamer's pooled threads, handed their work through
    // GLib's futex locks, which give no ordering that ThreadSanitizer sees.
    published_.store(true, std::memory_order_release);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &PipelineStream::OnNewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(parts_.sink), &callbacks, this, nullptr);
  }

  // Once NULL is reached no streaming thread runs, so the count is final
  // and a frame after it proves the restart worked.
  // The frame left from before is dropped: reads deliver nothing until the
  // stream is back.
  void StopForRestart(StreamWatch& watch) {
    gst_element_set_state(parts_.pipeline, GST_STATE_NULL);
    watch.Stopped(slot_.FramesMade(), Clock::now());
    slot_.SkipNewest();
  }

  // A new pipeline from the same description: one brought back from NULL
  // would keep no link made to a pad that appears while it runs (decodebin,
  // rtspsrc), since those links are made once.
  void Restart(StreamWatch& watch) {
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

  bool ShouldStop() const { return stopping_.load(); }

  // The stop at the end, bounded too: a source's streaming thread held in
  // an open (multifilesrc reads each file there) keeps the change to NULL
  // waiting on it, and the parts then go to that change to free.
  void StopBounded() {
    const Clock::time_point until = Clock::now() + STREAM_STOP_BOUND;
    const StateChange stop =
        ChangeStateBounded(parts_.pipeline, GST_STATE_NULL, [&] { return Clock::now() < until; });
    if (stop.outcome != ChangeOutcome::GaveUp || !HandToPendingChange(stop.pending, parts_)) {
      parts_.Free();
    }
  }

  // What the watch decided, done; its line said after, so that reads
  // deliver nothing from the moment a stream is said to be lost.
  void Carry(StreamWatch& watch, const WatchDecision& decision) {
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
  void Watch() {
    pthread_setname_np(pthread_self(), "gst-watch");
    StreamWatch watch(setup_.end == StreamEnd::Loop, Clock::now());
    if (endedAtStart_) {
      Carry(watch, watch.OnBus(Clock::now(), StreamWatch::Bus::EndOfStream, "", Frames()));
    }
    while (!ShouldStop()) {
      GstMessage* message = gst_bus_timed_pop(
          parts_.bus,
          std::chrono::duration_cast<std::chrono::nanoseconds>(STREAM_BUS_POLL).count());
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

  WatchFrames Frames() {
    WatchFrames frames{slot_.FramesMade(), slot_.LastFrameTime(), slot_.StallLimit(), ""};
    if (slot_.FramesUnusable() > 0) {
      frames.unusable = slot_.UnusableText();
    }
    return frames;
  }

  const StreamSetup setup_;
  // Replaced only by the watcher, under askMutex_; readers touch only its
  // caps filter, under the same lock.
  PipelineParts parts_;
  const NoticeSink notices_;

  std::mutex askMutex_;
  FrameSize asked_;
  bool sourceGivesAsked_ = false;  // the source offers asked_ (SourceOffersSize)
  bool askedLookedAt_ = false;     //   as a read found

  FrameSlot slot_;

  std::atomic<bool> stopping_{false};
  std::atomic<bool> published_{false};
  std::atomic<bool> pulledOnRead_{false};  // not live: reads pull (ConfigureSink)
  bool live_ = false;                      // set at start-up, before the watcher exists
  bool notNegotiated_ = false;             // start-up failed on the source's formats
  bool oversized_ = false;                 //   on its size, over STREAM_LARGEST_SIDE
  bool endedAtStart_ = false;              // an end of stream after the first frame, in start-up
  bool progressPending_ = false;           // start-up: a source's progress not complete
  std::string progressText_;               //   and its last words
  // A state change of parts_ given up on: set by start-up, or by the
  // watcher, which is joined before the destructor reads it.
  std::shared_ptr<PendingChange> givenUp_;
  std::thread watcher_;
};

}  // namespace

void InterruptStreams() {
  streamsInterrupted.store(true);
  std::lock_guard lock(liveStreamsMutex);
  for (PipelineStream* stream : liveStreams) {
    stream->WakeReads();
  }
}

std::unique_ptr<GstStream> GstStream::Start(const StreamSetup& setup, NoticeSink notices,
                                            std::string* error) {
  const std::string prefix = "gst camera: cannot start '" + setup.shownSource + "': ";
  PipelineParts parts;
  std::string why;
  if (!PipelineBuild(setup, parts, &why)) {
    platform::ReportFailure(error, prefix + why);
    return nullptr;
  }
  auto stream = std::make_unique<PipelineStream>(setup, parts, notices);
  stream->AskFor(FrameSize{setup.width, setup.height}, false);
  if (stream->Play(&why)) {
    return stream;
  }
  if (stream->FailedUndecoded()) {
    // The template offered raw video the device does not (a camera that
    // only sends MJPEG): once more, through the decoder.
    stream.reset();
    StreamSetup decoding = setup;
    decoding.decode = StreamDecode::Always;
    parts = {};
    if (!PipelineBuild(decoding, parts, &why)) {
      platform::ReportFailure(error, prefix + why);
      return nullptr;
    }
    stream = std::make_unique<PipelineStream>(decoding, parts, std::move(notices));
    stream->AskFor(FrameSize{setup.width, setup.height}, false);
    if (stream->Play(&why)) {
      return stream;
    }
  }
  platform::ReportFailure(error, prefix + why);
  return nullptr;  // the stream's destructor stops and frees the pipeline
}

}  // namespace gst_camera
