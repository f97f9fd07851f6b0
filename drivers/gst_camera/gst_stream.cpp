// The supervisor of one GStreamer pipeline behind a camera: its life from
// build to the bounded stop, the frames its sink hands to the frame slot and
// the reads; the streams alive, for the program's end to wake.
#include "gst_pipeline_stream.h"

#include <report_failure.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "gst_camera.h"

namespace gst_camera {

std::atomic<bool> streamsInterrupted{false};

namespace {

using namespace std::chrono_literals;

// How long the end waits for the pipeline to stop before leaving it behind.
constexpr auto STREAM_STOP_BOUND = 500ms;

// The streams alive when the program ends, to wake their reads.
std::mutex liveStreamsMutex;
std::vector<PipelineStream*> liveStreams;

}  // namespace

PipelineStream::PipelineStream(const StreamSetup& setup, PipelineParts parts, NoticeSink notices)
    : setup_(setup), parts_(parts), notices_(std::move(notices)) {
  Connect();
  std::lock_guard lock(liveStreamsMutex);
  liveStreams.push_back(this);
}

PipelineStream::~PipelineStream() {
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

// Asks the source for the size when it is new. From a read (the pipeline
// runs, so a decoder's output is linked and says its own size): whether
// the source can give it, so that reads wait for a frame in that mode.
bool PipelineStream::AskFor(const FrameSize& size, bool fromRead) {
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
bool PipelineStream::SourceOffersSize(const FrameSize& size) const {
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

std::size_t PipelineStream::ReadNewest(std::uint32_t width, std::uint32_t height,
                                       std::uint32_t format, std::uint8_t* out,
                                       std::chrono::milliseconds wait,
                                       camera_core::FrameStamp* stamp,
                                       const std::atomic<bool>* cutShort) {
  const ReadEnd end(streamsInterrupted, cutShort);
  bool sourceSized = AskFor(FrameSize{width, height}, true);
  if (pulledOnRead_.load()) {
    PullForRead(Clock::now() + wait, sourceSized ? FrameSize{width, height} : FrameSize{}, end);
    wait = 0ms;
  }
  const std::size_t written =
      slot_.Read(width, height, format, out, wait, end, stamp, &sourceSized);
  if (written > 0 && stamp) {
    // A source that is not live makes its frames as the reads pull them,
    // stamped with the file's times, not with moments of capture.
    stamp->pulled = pulledOnRead_.load();
    stamp->fileTimes = stamp->pulled;
    const std::uint32_t rtpLost = rtp_.TakeFramesLost();
    if (rtp_.Carries()) {
      stamp->countsLosses = true;
      stamp->lost = rtpLost;
    }
  }
  if (!sourceSized) {
    std::lock_guard lock(askMutex_);
    sourceGivesAsked_ = false;
  }
  return written;
}

// The sink's streaming thread: keep the newest frame, drop the one before.
// Only the buffer is kept: appsink reuses its sample object, and changes
// its caps in place when it is not shared.
GstFlowReturn PipelineStream::OnNewSample(GstAppSink* sink, gpointer self) {
  auto* stream = static_cast<PipelineStream*>(self);
  if (!stream->published_.load(std::memory_order_acquire)) {
    return GST_FLOW_OK;
  }
  if (stream->pulledOnRead_.load()) {
    // Left in the sink, which holds the source back until a read pulls it.
    // The sink's own pad, which lives as long as the sink: no lookup.
    GstCaps* caps = gst_pad_get_current_caps(GST_BASE_SINK_PAD(sink));
    const bool first = stream->slot_.Announce(caps);
    if (caps) {
      gst_caps_unref(caps);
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
void PipelineStream::PostFirstFrame(GstAppSink* sink) {
  gst_element_post_message(
      GST_ELEMENT(sink), gst_message_new_application(
                             GST_OBJECT(sink), gst_structure_new_empty(STREAM_OWN_PREFIX "first")));
}

// A source that is not live makes a frame only when a read has taken the
// one before: the sink keeps one and blocks its streaming thread on the
// next, so a stopped capture or an idle reader costs the source nothing.
// The frame pulled goes through the slot like a live source's.
// With a size (the source was asked for it and can give it), frames of
// another size, made before the source changed mode, are passed over.
void PipelineStream::PullForRead(Clock::time_point until, FrameSize sized, const ReadEnd& end) {
  while (!end.Reached()) {
    const std::uint64_t seen = slot_.AnnouncedCount();
    // Every frame announced was pulled already: the sink holds none, and a
    // pull would only find it empty. (A restart's flush drops frames that
    // were announced and never pulled; the reads then pull every time.)
    if (seen > pulled_.load()) {
      const PullOutcome pull = PullAnnounced(sized);
      if (pull == PullOutcome::NoSink || pull == PullOutcome::Taken) {
        return;
      }
    }
    if (!slot_.WaitAnnounced(seen, until, end)) {
      return;
    }
  }
}

// The frame the sink holds, into the slot.
PipelineStream::PullOutcome PipelineStream::PullAnnounced(FrameSize sized) {
  GstElement* sink = nullptr;
  {
    std::lock_guard lock(askMutex_);
    if (parts_.sink) {
      sink = GST_ELEMENT(gst_object_ref(parts_.sink));
    }
  }
  if (!sink) {
    return PullOutcome::NoSink;
  }
  slot_.BeforePull();
  GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 0);
  PullOutcome outcome = PullOutcome::Empty;
  if (sample) {
    pulled_.fetch_add(1);
    outcome = PullOutcome::Taken;
    if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
      const bool ofSize = slot_.PublishPulled(
          buffer, gst_sample_get_caps(sample),
          FrameCaptureNs(buffer, gst_sample_get_segment(sample), gst_element_get_base_time(sink)),
          sized.width, sized.height);
      if (!ofSize) {
        outcome = PullOutcome::OtherSize;
      }
    }
    gst_sample_unref(sample);
  }
  gst_object_unref(sink);
  return outcome;
}

// Under askMutex_ or before any reader exists.
void PipelineStream::ApplyAskedCaps() {
  GstCaps* caps = gst_caps_from_string(PipelineCapsText(asked_.width, asked_.height).c_str());
  g_object_set(parts_.capsFilter, "caps", caps, nullptr);
  gst_caps_unref(caps);
}

void PipelineStream::Connect() {
  // Published with release, read with acquire by each callback: the
  // callbacks run on GStreamer's pooled threads, handed their work through
  // GLib's futex locks, which give no ordering that ThreadSanitizer sees.
  published_.store(true, std::memory_order_release);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &PipelineStream::OnNewSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(parts_.sink), &callbacks, this, nullptr);
  rtp_.Attach(parts_.pipeline);
}

// The stop at the end, bounded too: a source's streaming thread held in
// an open (multifilesrc reads each file there) keeps the change to NULL
// waiting on it, and the parts then go to that change to free.
void PipelineStream::StopBounded() {
  const Clock::time_point until = Clock::now() + STREAM_STOP_BOUND;
  const StateChange stop =
      ChangeStateBounded(parts_.pipeline, GST_STATE_NULL, [&] { return Clock::now() < until; });
  if (stop.outcome != ChangeOutcome::GaveUp || !HandToPendingChange(stop.pending, parts_)) {
    parts_.Free();
  }
}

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
