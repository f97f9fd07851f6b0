// One GStreamer pipeline behind a camera: the source given, then the
// camera's tail (conversion through RGB, aspect-keeping scaling, the frame
// caps, an app sink); the newest frame kept for the next read; a watcher
// that reports a failed or ended stream and restarts it.
#include "gst_stream.h"

// The platform's header first: GLib defines TRUE and FALSE as macros only
// where they are not defined yet.
#include <camera_protocol.h>
#include <report_failure.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "camera_core.h"
#include "frame_fit.h"
#include "gst_camera.h"

namespace gst_camera {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The tail's own element names, which a description may not use: with a
// second element of the same name GStreamer warns and builds nothing usable.
#define STREAM_OWN_PREFIX "csi-camera-own-"
constexpr const char* STREAM_SINK_NAME = STREAM_OWN_PREFIX "sink";
constexpr const char* STREAM_CAPS_NAME = STREAM_OWN_PREFIX "caps";
constexpr const char* STREAM_DECODE_NAME = STREAM_OWN_PREFIX "decode";
constexpr auto STREAM_RESTART_PERIOD = 1s;
// A stream that delivered and then shows nothing this long is lost: a
// network sender that stopped says nothing else. A slower source is given
// this many of its frame times instead.
constexpr auto STREAM_STALL = 2s;
constexpr double STREAM_STALL_FRAMES = 2.5;
// A bound on the limit, whatever a source's caps claim.
constexpr auto STREAM_STALL_MAX = std::chrono::milliseconds(std::chrono::hours(1));
// How long start-up waits after PLAYING for a live source's first frame, so
// that a refused connection is a start-up error rather than a lost stream.
constexpr auto STREAM_LIVE_FIRST_FRAME = 1s;
constexpr auto STREAM_BUS_POLL = 50ms;

// The pipeline delivers YUY2 in the source's own range, or BGRx when the
// source is RGB (videoconvert keeps to the family of its input), at the
// source's own size unless the source offers the size asked for; the read
// fits it to the frame with libyuv, to full range. GStreamer's own paths
// lose the ends of the range: videoconvert's YUV to YUV keeps the source's
// range even when the caps ask for full range, its conversions between RGB
// and YUV turned white into Y 253 or 234, and videoscale's shrinking turned
// a flat 235 into 234.
constexpr const char* STREAM_TAIL = " ! videoconvert ! capsfilter name=" STREAM_OWN_PREFIX
                                    "caps"
                                    " ! appsink name=" STREAM_OWN_PREFIX
                                    "sink sync=true max-buffers=1 drop=true"
                                    " enable-last-sample=false";
constexpr const char* STREAM_DECODE = " ! decodebin name=" STREAM_OWN_PREFIX "decode";

struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const FrameSize&) const = default;
};

// What the newest frame's caps say about its bytes.
struct FrameLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;
  bool limitedRange = true;
  int aspectNumerator = 1;  // pixel aspect ratio
  int aspectDenominator = 1;
  bool rgb = false;     // BGRx, else YUY2
  bool usable = false;  // one of the two, as the caps describe
};

// The size asked for first, so a source that offers it (a V4L2 mode)
// delivers it unscaled; any other size of the source after it.
GstCaps* StreamCapsFor(const FrameSize& size) {
  const std::string preferred =
      "video/x-raw,format=(string){YUY2,BGRx},width=" + std::to_string(size.width) +
      ",height=" + std::to_string(size.height) + ";video/x-raw,format=(string){YUY2,BGRx}";
  return gst_caps_from_string(preferred.c_str());
}

std::string StreamOneLine(std::string text) {
  for (char& each : text) {
    if (each == '\n' || each == '\r' || each == '\t') {
      each = ' ';
    }
  }
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

// GStreamer's own words: the element, the message, and the detail line of
// its debug text (which names the file, device or caps).
std::string StreamErrorText(GstMessage* message) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  std::string text = std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) + ": " +
                     (error && error->message ? error->message : "error");
  if (debug) {
    const char* detail = std::strchr(debug, '\n');
    if (detail && detail[1]) {
      text += std::string(" (") + (detail + 1) + ")";
    }
  }
  g_clear_error(&error);
  g_free(debug);
  return StreamOneLine(text);
}

// Set once the program is ending; the streams alive then, to wake their reads.
std::atomic<bool> streamsInterrupted{false};
std::mutex liveStreamsMutex;
class PipelineStream;
std::vector<PipelineStream*> liveStreams;

// "2", "7.5": seconds as a line says them.
std::string StreamSeconds(std::chrono::milliseconds span) {
  std::string text = std::to_string(span.count() / 1000);
  if (const auto tenths = span.count() % 1000 / 100; tenths != 0) {
    text += "." + std::to_string(tenths);
  }
  return text;
}

// One built pipeline and the parts of it the stream uses.
struct PipelineParts {
  GstElement* pipeline = nullptr;
  GstElement* capsFilter = nullptr;
  GstElement* sink = nullptr;
  GstBus* bus = nullptr;
  bool decoded = false;  // through the camera's decodebin

  void Free() {
    if (pipeline) {
      gst_element_set_state(pipeline, GST_STATE_NULL);
    }
    if (bus) {
      gst_object_unref(bus);
    }
    if (sink) {
      gst_object_unref(sink);
    }
    if (capsFilter) {
      gst_object_unref(capsFilter);
    }
    if (pipeline) {
      gst_object_unref(pipeline);
    }
    *this = {};
  }
};

// A state change that opens a source may never return (filesrc on a FIFO
// without a writer, a device that does not answer), and nothing can end it.
// It runs on a thread of its own, holding its own reference to the
// pipeline, while keepWaiting() holds. A change given up on runs on; the
// stream hands it its parts when it goes, and the change frees them should
// it ever return: freeing them before would wait on it.
struct PendingChange {
  std::mutex mutex;
  std::condition_variable returned;
  bool done = false;
  GstStateChangeReturn result = GST_STATE_CHANGE_FAILURE;
  PipelineParts orphan;  // the parts of a stream that has gone
};

enum class ChangeOutcome { Returned, GaveUp, NoThread };
struct StateChange {
  ChangeOutcome outcome = ChangeOutcome::Returned;
  GstStateChangeReturn result = GST_STATE_CHANGE_FAILURE;
  std::shared_ptr<PendingChange> pending;  // when given up on
};

template <typename KeepWaiting>
StateChange ChangeStateBounded(GstElement* pipeline, GstState target, KeepWaiting keepWaiting) {
  std::shared_ptr<PendingChange> pending;
  try {
    pending = std::make_shared<PendingChange>();
    gst_object_ref(pipeline);
    try {
      std::thread([pipeline, target, pending] {
        const GstStateChangeReturn change = gst_element_set_state(pipeline, target);
        PipelineParts orphan;
        {
          std::lock_guard lock(pending->mutex);
          pending->done = true;
          pending->result = change;
          orphan = std::exchange(pending->orphan, {});
          pending->returned.notify_all();
        }
        orphan.Free();
        gst_object_unref(pipeline);
      }).detach();
    } catch (...) {
      gst_object_unref(pipeline);
      throw;
    }
  } catch (const std::exception&) {
    return {ChangeOutcome::NoThread, GST_STATE_CHANGE_FAILURE, nullptr};
  }
  std::unique_lock lock(pending->mutex);
  while (!pending->returned.wait_for(lock, STREAM_BUS_POLL, [&] { return pending->done; })) {
    if (!keepWaiting()) {
      return {ChangeOutcome::GaveUp, GST_STATE_CHANGE_FAILURE, pending};
    }
  }
  return {ChangeOutcome::Returned, pending->result, nullptr};
}

bool HasElement(GstElement* pipeline, const char* name) {
  GstElement* found = gst_bin_get_by_name(GST_BIN(pipeline), name);
  if (found) {
    gst_object_unref(found);
  }
  return found != nullptr;
}

// Whether the element that feeds the decoder offers raw video (in its
// template, the state being NULL). A source with no fixed output yet (a pad
// that appears later, or any caps, like a file's bytes) is left to decodebin.
bool StreamFeedsRawVideo(GstElement* pipeline) {
  GstElement* decoder = gst_bin_get_by_name(GST_BIN(pipeline), STREAM_DECODE_NAME);
  if (!decoder) {
    return false;
  }
  bool raw = false;
  GstPad* input = gst_element_get_static_pad(decoder, "sink");
  GstPad* feeder = input ? gst_pad_get_peer(input) : nullptr;
  if (feeder) {
    GstCaps* offered = gst_pad_query_caps(feeder, nullptr);
    GstCaps* rawVideo = gst_caps_new_empty_simple("video/x-raw");
    raw = offered && !gst_caps_is_any(offered) && gst_caps_can_intersect(offered, rawVideo);
    gst_caps_unref(rawVideo);
    if (offered) {
      gst_caps_unref(offered);
    }
    gst_object_unref(feeder);
  }
  if (input) {
    gst_object_unref(input);
  }
  gst_object_unref(decoder);
  return raw;
}

// The description parsed, or null with GStreamer's words in error.
GstElement* ParseDescription(const std::string& description, std::string* error) {
  GError* parseError = nullptr;
  GstElement* pipeline =
      gst_parse_launch_full(description.c_str(), nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &parseError);
  if (!pipeline) {
    platform::ReportFailure(
        error, StreamOneLine(parseError ? parseError->message : "the description does not parse"));
  }
  g_clear_error(&parseError);
  return pipeline;
}

// Builds the source and the camera's tail; on failure returns false with
// GStreamer's words in error (when given).
bool BuildPipeline(const StreamSetup& setup, PipelineParts& parts, std::string* error) {
  if (setup.source.find(STREAM_OWN_PREFIX) != std::string::npos) {
    platform::ReportFailure(
        error, "names beginning '" STREAM_OWN_PREFIX "' are the camera's own; choose another name");
    return false;
  }
  const std::string decoded = setup.source + STREAM_DECODE + STREAM_TAIL;
  const std::string direct = setup.source + STREAM_TAIL;
  GstElement* pipeline = nullptr;
  if (setup.decode == StreamDecode::Given) {
    pipeline = ParseDescription(direct, error);
  } else {
    pipeline = ParseDescription(decoded, error);
    if (pipeline && setup.decode == StreamDecode::WhenNotRaw && GST_IS_BIN(pipeline) &&
        StreamFeedsRawVideo(pipeline)) {
      // Built again without the decoder: parsing only makes the elements,
      // so nothing has been opened yet.
      gst_object_unref(gst_object_ref_sink(pipeline));
      pipeline = ParseDescription(direct, error);
    }
  }
  if (!pipeline) {
    return false;
  }
  gst_object_ref_sink(pipeline);
  parts.pipeline = pipeline;
  parts.decoded = GST_IS_BIN(pipeline) && HasElement(pipeline, STREAM_DECODE_NAME);
  parts.bus = gst_element_get_bus(pipeline);
  if (GST_IS_BIN(pipeline)) {
    parts.capsFilter = gst_bin_get_by_name(GST_BIN(pipeline), STREAM_CAPS_NAME);
    parts.sink = gst_bin_get_by_name(GST_BIN(pipeline), STREAM_SINK_NAME);
  }
  if (!parts.capsFilter || !parts.sink) {
    platform::ReportFailure(
        error, "the description must be a source that the camera's own tail can follow");
    parts.Free();
    return false;
  }
  if (!setup.namedElement.empty()) {
    if (GstElement* named = gst_bin_get_by_name(GST_BIN(pipeline), setup.namedElement.c_str())) {
      g_object_set(named, setup.namedProperty.c_str(), setup.namedValue.c_str(), nullptr);
      gst_object_unref(named);
    }
  }
  return true;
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
    if (watcher_.joinable()) {
      watcher_.join();
    }
    {
      std::lock_guard lock(askMutex_);
      if (!HandToPendingChange()) {
        parts_.Free();
      }
    }
    // Under the slot's lock like every other use, though no callback runs now.
    std::lock_guard lock(slotMutex_);
    if (newest_) {
      gst_buffer_unref(newest_);
    }
    if (newestCaps_) {
      gst_caps_unref(newestCaps_);
    }
  }

  // Under liveStreamsMutex, so the stream is alive.
  void WakeReads() {
    std::lock_guard lock(slotMutex_);
    slotChanged_.notify_all();
  }

  void AskFor(const FrameSize& size) {
    std::lock_guard lock(askMutex_);
    if (asked_ == size) {
      return;
    }
    asked_ = size;
    ApplyAskedCaps();
  }

  // Whether start-up failed because the source's formats did not fit a
  // tail without a decoder.
  bool FailedUndecoded() const { return notNegotiated_ && !parts_.decoded; }

  bool Play(std::string* error) {
    const Clock::time_point deadline =
        Clock::now() + std::chrono::seconds(GST_CAMERA_START_SECONDS);
    bool interrupted = false;
    const auto keepWaiting = [&] {
      interrupted = streamsInterrupted.load();
      return !interrupted && Clock::now() <= deadline;
    };
    // PAUSED first: only that step tells a live source (it cannot preroll).
    StateChange change = ChangeStateBounded(parts_.pipeline, GST_STATE_PAUSED, keepWaiting);
    const bool live = change.result == GST_STATE_CHANGE_NO_PREROLL;
    if (live) {
      // A live source's frames are shown as they come: their timestamps
      // follow the sender's clock, and a sink waiting on them stalls.
      live_ = true;
      g_object_set(parts_.sink, "sync", FALSE, nullptr);
    }
    if (change.outcome == ChangeOutcome::Returned && change.result != GST_STATE_CHANGE_FAILURE) {
      change = ChangeStateBounded(parts_.pipeline, GST_STATE_PLAYING, keepWaiting);
    }
    if (change.outcome == ChangeOutcome::NoThread) {
      return platform::ReportFailure(error, "cannot start a thread to open the source");
    }
    if (change.outcome == ChangeOutcome::GaveUp) {
      givenUp_ = change.pending;
      if (interrupted) {
        return StartInterrupted(error);
      }
      return platform::ReportFailure(error, "the source did not start within " +
                                                std::to_string(GST_CAMERA_START_SECONDS) +
                                                " s (it has not finished opening)");
    }
    for (;;) {
      if (PopStartError(error)) {
        return false;
      }
      if (StartInterrupted(error)) {
        return false;
      }
      if (change.result == GST_STATE_CHANGE_FAILURE) {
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
      if (state == GST_STATE_PLAYING || (live && state >= GST_STATE_PAUSED)) {
        break;
      }
      if (Clock::now() > deadline) {
        return platform::ReportFailure(error, "the source did not start within " +
                                                  std::to_string(GST_CAMERA_START_SECONDS) + " s");
      }
    }
    if (live) {
      // A source that reports its progress (rtspsrc connecting, setting up)
      // has started only once that progress is complete or a frame came:
      // a peer that accepts and never answers is a start-up error, not a
      // stream lost later.
      const Clock::time_point firstFrameBound = Clock::now() + STREAM_LIVE_FIRST_FRAME;
      while (framesMade_.load() == 0) {
        const Clock::time_point now = Clock::now();
        if (!progressPending_ && now >= firstFrameBound) {
          break;
        }
        if (now > deadline) {
          platform::ReportFailure(error, "the source did not start within " +
                                             std::to_string(GST_CAMERA_START_SECONDS) + " s (" +
                                             progressText_ + ")");
          return false;
        }
        if (PopStartError(error) || StartInterrupted(error)) {
          return false;
        }
      }
    }
    watcher_ = std::thread([this] { Watch(); });
    return true;
  }

  std::size_t ReadNewest(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                         std::uint8_t* out, std::chrono::milliseconds wait) override {
    AskFor(FrameSize{width, height});
    GstBuffer* buffer = nullptr;
    FrameLayout layout;
    {
      std::unique_lock lock(slotMutex_);
      const bool ready = slotChanged_.wait_for(lock, wait, [&] {
        return streamsInterrupted.load() ||
               (newest_ && newestSerial_ > deliveredSerial_ && newestLayout_.usable);
      });
      if (!ready || streamsInterrupted.load()) {
        return 0;
      }
      buffer = gst_buffer_ref(newest_);
      layout = newestLayout_;
      deliveredSerial_ = newestSerial_;
    }
    std::size_t written = 0;
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      const std::size_t rowBytes = std::size_t{layout.width} * (layout.rgb ? 4 : 2);
      if (layout.stride >= rowBytes && map.size >= layout.stride * (layout.height - 1) + rowBytes) {
        std::uint32_t aspectWidth = 0;
        std::uint32_t aspectHeight = 0;
        // Non-square pixels widen or narrow the picture; an absurd ratio in
        // the caps is taken as square.
        if (layout.aspectNumerator != layout.aspectDenominator && layout.aspectNumerator <= 1000 &&
            layout.aspectDenominator <= 1000) {
          aspectWidth = static_cast<std::uint32_t>(
              std::uint64_t{layout.width} * static_cast<std::uint64_t>(layout.aspectNumerator));
          aspectHeight = static_cast<std::uint32_t>(
              std::uint64_t{layout.height} * static_cast<std::uint64_t>(layout.aspectDenominator));
        }
        if (layout.rgb) {
          camera_core::FitBgrxPicture(
              {map.data, layout.width, layout.height, layout.stride, aspectWidth, aspectHeight},
              width, height, format, out);
        } else {
          camera_core::FitYuyvPicture({map.data, layout.width, layout.height, layout.limitedRange,
                                       layout.stride, aspectWidth, aspectHeight},
                                      width, height, format, out);
        }
        written = std::size_t{width} * height * 2;
      }
      gst_buffer_unmap(buffer, &map);
    }
    gst_buffer_unref(buffer);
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
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) {
      return GST_FLOW_OK;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!buffer) {
      gst_sample_unref(sample);
      return GST_FLOW_OK;
    }
    gst_buffer_ref(buffer);
    GstBuffer* replaced = nullptr;
    {
      std::lock_guard lock(stream->slotMutex_);
      GstCaps* caps = gst_sample_get_caps(sample);
      if (caps && caps != stream->newestCaps_) {
        GstVideoInfo info;
        FrameLayout layout;
        const bool known = gst_video_info_from_caps(&info, caps);
        const GstVideoFormat format =
            known ? GST_VIDEO_INFO_FORMAT(&info) : GST_VIDEO_FORMAT_UNKNOWN;
        if ((format == GST_VIDEO_FORMAT_YUY2 || format == GST_VIDEO_FORMAT_BGRx) &&
            GST_VIDEO_INFO_WIDTH(&info) >= 2 && GST_VIDEO_INFO_HEIGHT(&info) >= 1 &&
            GST_VIDEO_INFO_PAR_N(&info) > 0 && GST_VIDEO_INFO_PAR_D(&info) > 0) {
          layout.width = static_cast<std::uint32_t>(GST_VIDEO_INFO_WIDTH(&info)) & ~1u;
          layout.height = static_cast<std::uint32_t>(GST_VIDEO_INFO_HEIGHT(&info));
          layout.stride = static_cast<std::size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
          // GStreamer takes YUV of unknown range as limited, and so do we.
          layout.limitedRange = info.colorimetry.range != GST_VIDEO_COLOR_RANGE_0_255;
          layout.aspectNumerator = GST_VIDEO_INFO_PAR_N(&info);
          layout.aspectDenominator = GST_VIDEO_INFO_PAR_D(&info);
          layout.rgb = format == GST_VIDEO_FORMAT_BGRx;
          layout.usable = true;
        }
        stream->newestLayout_ = layout;
        gst_caps_replace(&stream->newestCaps_, caps);
        stream->stallLimit_.store(StreamStallLimit(known ? GST_VIDEO_INFO_FPS_N(&info) : 0,
                                                   known ? GST_VIDEO_INFO_FPS_D(&info) : 0)
                                      .count());
      }
      replaced = stream->newest_;
      stream->newest_ = buffer;
      ++stream->newestSerial_;
      // All under the lock, so that the destructor, which takes it after the
      // pipeline stopped, is ordered after everything a callback did.
      stream->lastFrameTime_.store(Clock::now().time_since_epoch().count());
      stream->framesMade_.fetch_add(1);
      stream->slotChanged_.notify_all();
    }
    gst_sample_unref(sample);
    if (replaced) {
      gst_buffer_unref(replaced);
    }
    return GST_FLOW_OK;
  }

  // During start-up: true, with GStreamer's words in error (when given), when
  // the pipeline failed. Other messages are dropped so the bus does not grow.
  bool PopStartError(std::string* error) {
    GstMessage* message = gst_bus_timed_pop(
        parts_.bus, std::chrono::duration_cast<std::chrono::nanoseconds>(STREAM_BUS_POLL).count());
    if (!message) {
      return false;
    }
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_PROGRESS) {
      GstProgressType type = GST_PROGRESS_TYPE_COMPLETE;
      gchar* text = nullptr;
      gst_message_parse_progress(message, &type, nullptr, &text);
      progressPending_ = type == GST_PROGRESS_TYPE_START || type == GST_PROGRESS_TYPE_CONTINUE;
      if (progressPending_) {
        progressText_ = StreamOneLine(std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) +
                                      ": " + (text ? text : "starting"));
      }
      g_free(text);
    }
    const bool failed = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
    if (failed) {
      const std::string text = StreamErrorText(message);
      GError* cause = nullptr;
      gst_message_parse_error(message, &cause, nullptr);
      notNegotiated_ =
          (cause && cause->domain == GST_STREAM_ERROR && cause->code == GST_STREAM_ERROR_FORMAT) ||
          text.find("not-negotiated") != std::string::npos;
      g_clear_error(&cause);
      platform::ReportFailure(error, text);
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
    GstCaps* caps = StreamCapsFor(asked_);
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
  void StopForRestart() {
    gst_element_set_state(parts_.pipeline, GST_STATE_NULL);
    framesAtRestart_ = framesMade_.load();
    std::lock_guard lock(slotMutex_);
    deliveredSerial_ = newestSerial_;
  }

  // A new pipeline from the same description: one brought back from NULL
  // would keep no link made to a pad that appears while it runs (decodebin,
  // rtspsrc), since those links are made once.
  void Restart() {
    StopForRestart();
    PipelineParts fresh;
    if (!BuildPipeline(setup_, fresh, nullptr)) {
      return;  // built once already; tried again next second
    }
    {
      std::lock_guard lock(askMutex_);
      parts_.Free();
      parts_ = fresh;
      ApplyAskedCaps();
    }
    Connect();
    if (live_) {
      g_object_set(parts_.sink, "sync", FALSE, nullptr);
    }
    const StateChange change =
        ChangeStateBounded(parts_.pipeline, GST_STATE_PLAYING, [this] { return !ShouldStop(); });
    givenUp_ = change.pending;
  }

  bool ShouldStop() const { return stopping_.load(); }

  // With the pipeline's state change given up on and still under way, its
  // parts go to that change to free, and true. No frame has come through
  // it (its source is not open), and none will reach this stream.
  bool HandToPendingChange() {
    if (!givenUp_) {
      return false;
    }
    GstAppSinkCallbacks none{};
    gst_app_sink_set_callbacks(GST_APP_SINK(parts_.sink), &none, nullptr, nullptr);
    std::lock_guard lock(givenUp_->mutex);
    if (givenUp_->done) {
      return false;
    }
    givenUp_->orphan = std::exchange(parts_, {});
    return true;
  }

  // Every bus message goes through here after start-up, so the bus never
  // grows; failures and ends of stream decide what happens next.
  void Watch() {
    bool lost = false;
    Clock::time_point nextRestart{};
    framesAtRestart_ = 0;
    while (!ShouldStop()) {
      GstMessage* message = gst_bus_timed_pop(
          parts_.bus,
          std::chrono::duration_cast<std::chrono::nanoseconds>(STREAM_BUS_POLL).count());
      const Clock::time_point now = Clock::now();
      if (message) {
        const GstMessageType type = GST_MESSAGE_TYPE(message);
        if (type == GST_MESSAGE_EOS && setup_.end == StreamEnd::Loop && !lost) {
          if (!gst_element_seek_simple(
                  parts_.pipeline, GST_FORMAT_TIME,
                  static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0)) {
            Restart();
          }
        } else if (type == GST_MESSAGE_ERROR || type == GST_MESSAGE_EOS) {
          const std::string why =
              type == GST_MESSAGE_EOS ? std::string("end of stream") : StreamErrorText(message);
          StopForRestart();
          if (!lost) {
            Notice("gst camera: stream lost: " + why + "; restarting it once a second");
            lost = true;
          }
          nextRestart = now + STREAM_RESTART_PERIOD;
        }
        gst_message_unref(message);
      }
      const std::uint64_t frames = framesMade_.load();
      if (!lost && frames > framesAtRestart_) {
        const Clock::time_point last{Clock::duration(lastFrameTime_.load())};
        const std::chrono::milliseconds stall(stallLimit_.load());
        if (now - last > stall) {
          StopForRestart();
          Notice("gst camera: stream lost: no picture for " + StreamSeconds(stall) +
                 " s; restarting it once a second");
          lost = true;
          nextRestart = now + STREAM_RESTART_PERIOD;
        }
      } else if (lost && frames > framesAtRestart_) {
        Notice("gst camera: stream back");
        lost = false;
      } else if (lost && now >= nextRestart) {
        Restart();
        nextRestart = now + STREAM_RESTART_PERIOD;
      }
    }
  }

  const StreamSetup setup_;
  // Replaced only by the watcher, under askMutex_; readers touch only its
  // caps filter, under the same lock.
  PipelineParts parts_;
  const NoticeSink notices_;

  std::mutex askMutex_;
  FrameSize asked_;

  std::mutex slotMutex_;
  std::condition_variable slotChanged_;
  GstBuffer* newest_ = nullptr;  // the newest frame's pixels
  GstCaps* newestCaps_ = nullptr;
  FrameLayout newestLayout_;
  std::uint64_t newestSerial_ = 0;
  std::uint64_t deliveredSerial_ = 0;

  std::atomic<std::uint64_t> framesMade_{0};
  std::atomic<Clock::rep> lastFrameTime_{0};
  // Milliseconds, from the newest caps' frame rate.
  std::atomic<std::chrono::milliseconds::rep> stallLimit_{
      std::chrono::milliseconds(STREAM_STALL).count()};
  std::uint64_t framesAtRestart_ = 0;  // the watcher's own

  std::atomic<bool> stopping_{false};
  std::atomic<bool> published_{false};
  bool live_ = false;             // set at start-up, before the watcher exists
  bool notNegotiated_ = false;    // start-up failed on the source's formats
  bool progressPending_ = false;  // start-up: a source's progress not complete
  std::string progressText_;      //   and its last words
  // A state change of parts_ given up on: set by start-up, or by the
  // watcher, which is joined before the destructor reads it.
  std::shared_ptr<PendingChange> givenUp_;
  std::thread watcher_;
};

}  // namespace

std::chrono::milliseconds StreamStallLimit(int numerator, int denominator) {
  const std::chrono::milliseconds floor(STREAM_STALL);
  if (numerator <= 0 || denominator <= 0) {
    return floor;
  }
  const double frameSeconds = static_cast<double>(denominator) / numerator;
  const double limitMs = std::min(STREAM_STALL_FRAMES * frameSeconds * 1000.0,
                                  static_cast<double>(STREAM_STALL_MAX.count()));
  return std::max(floor, std::chrono::milliseconds(static_cast<std::int64_t>(limitMs)));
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
  if (!BuildPipeline(setup, parts, &why)) {
    platform::ReportFailure(error, prefix + why);
    return nullptr;
  }
  auto stream = std::make_unique<PipelineStream>(setup, parts, notices);
  stream->AskFor(FrameSize{setup.width, setup.height});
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
    if (!BuildPipeline(decoding, parts, &why)) {
      platform::ReportFailure(error, prefix + why);
      return nullptr;
    }
    stream = std::make_unique<PipelineStream>(decoding, parts, std::move(notices));
    stream->AskFor(FrameSize{setup.width, setup.height});
    if (stream->Play(&why)) {
      return stream;
    }
  }
  platform::ReportFailure(error, prefix + why);
  return nullptr;  // the stream's destructor stops and frees the pipeline
}

}  // namespace gst_camera
