// One GStreamer pipeline behind a camera: the source given, then the
// camera's tail (conversion through RGB, aspect-keeping scaling, the frame
// caps, an app sink); the newest frame kept for the next read; a watcher
// that reports a failed or ended stream and restarts it.
#include "gst_stream.h"

// The platform's header first: GLib defines TRUE and FALSE as macros only
// where they are not defined yet.
#include <camera_protocol.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "gst_camera.h"

namespace gst_camera {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* STREAM_SINK_NAME = "csi_sink";
constexpr const char* STREAM_CAPS_NAME = "csi_caps";
constexpr auto STREAM_RESTART_PERIOD = 1s;
// A stream that delivered and then shows nothing this long is lost: a
// network sender that stopped says nothing else.
constexpr auto STREAM_STALL = 2s;
// How long start-up waits after PLAYING for a live source's first frame, so
// that a refused connection is a start-up error rather than a lost stream.
constexpr auto STREAM_LIVE_FIRST_FRAME = 1s;
constexpr auto STREAM_BUS_POLL = 50ms;

// Conversion goes through RGBx on purpose: videoconvert's YUV to YUV path
// keeps the source's video range whatever colorimetry the caps ask for,
// while from RGB it writes full range (black Y 0, white Y 255). Borders are
// black in RGB, so Y 0 and neutral chroma after the second conversion.
constexpr const char* STREAM_TAIL =
    " ! videoconvert ! video/x-raw,format=RGBx ! videoscale add-borders=true"
    " ! videoconvert dither=none ! capsfilter name=csi_caps"
    " ! appsink name=csi_sink sync=true max-buffers=1 drop=true enable-last-sample=false";

struct FrameShape {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t format = 0;
  bool operator==(const FrameShape&) const = default;
};

GstCaps* StreamCapsFor(const FrameShape& shape) {
  const int width = static_cast<int>(shape.width);
  const int height = static_cast<int>(shape.height);
  if (shape.format == CAMERA_FORMAT_RGB) {
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB15", "width", G_TYPE_INT,
                               width, "height", G_TYPE_INT, height, "pixel-aspect-ratio",
                               GST_TYPE_FRACTION, 1, 1, nullptr);
  }
  // 1:4:0:0 = full range, BT.601 matrix.
  return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "YUY2", "width", G_TYPE_INT,
                             width, "height", G_TYPE_INT, height, "pixel-aspect-ratio",
                             GST_TYPE_FRACTION, 1, 1, "colorimetry", G_TYPE_STRING, "1:4:0:0",
                             nullptr);
}

std::string StreamOneLine(std::string text) {
  for (char& each : text) {
    if (each == '\n' || each == '\r' || each == '\t') each = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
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
    if (detail && detail[1]) text += std::string(" (") + (detail + 1) + ")";
  }
  g_clear_error(&error);
  g_free(debug);
  return StreamOneLine(text);
}

class PipelineStream final : public GstStream {
 public:
  PipelineStream(GstElement* pipeline, GstElement* capsFilter, GstElement* sink, StreamEnd end,
                 NoticeSink notices)
      : pipeline_(pipeline),
        capsFilter_(capsFilter),
        sink_(sink),
        bus_(gst_element_get_bus(pipeline)),
        end_(end),
        notices_(std::move(notices)) {
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &PipelineStream::OnNewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink_), &callbacks, this, nullptr);
  }

  ~PipelineStream() override {
    stopping_.store(true);
    if (watcher_.joinable()) watcher_.join();
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    if (newest_) gst_sample_unref(newest_);
    if (newestCaps_) gst_caps_unref(newestCaps_);
    gst_object_unref(bus_);
    gst_object_unref(sink_);
    gst_object_unref(capsFilter_);
    gst_object_unref(pipeline_);
  }

  void AskFor(const FrameShape& shape) {
    std::lock_guard lock(askMutex_);
    if (asked_ == shape) return;
    asked_ = shape;
    GstCaps* caps = StreamCapsFor(shape);
    g_object_set(capsFilter_, "caps", caps, nullptr);
    gst_caps_unref(caps);
  }

  bool Play(std::string& error) {
    const GstStateChangeReturn change = gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(GST_CAMERA_START_SECONDS);
    bool live = change == GST_STATE_CHANGE_NO_PREROLL;
    for (;;) {
      if (PopStartError(error)) return false;
      if (change == GST_STATE_CHANGE_FAILURE) {
        error = "the pipeline could not be started";
        return false;
      }
      GstState state = GST_STATE_NULL;
      const GstStateChangeReturn now = gst_element_get_state(pipeline_, &state, nullptr, 0);
      if (now == GST_STATE_CHANGE_NO_PREROLL) live = true;
      if (state == GST_STATE_PLAYING) break;
      if (Clock::now() > deadline) {
        error = "the source did not start within " + std::to_string(GST_CAMERA_START_SECONDS) + " s";
        return false;
      }
    }
    if (live) {
      const Clock::time_point firstFrameBound = Clock::now() + STREAM_LIVE_FIRST_FRAME;
      while (framesMade_.load() == 0 && Clock::now() < firstFrameBound) {
        if (PopStartError(error)) return false;
      }
    }
    watcher_ = std::thread([this] { Watch(); });
    return true;
  }

  std::size_t ReadNewest(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                         std::uint8_t* out, std::chrono::milliseconds wait) override {
    const FrameShape wanted{width, height, format};
    AskFor(wanted);
    GstSample* sample = nullptr;
    int stride = 0;
    {
      std::unique_lock lock(slotMutex_);
      const bool ready = slotChanged_.wait_for(lock, wait, [&] {
        return newest_ && newestSerial_ > deliveredSerial_ && newestShape_ == wanted;
      });
      if (!ready) return 0;
      sample = gst_sample_ref(newest_);
      stride = newestStride_;
      deliveredSerial_ = newestSerial_;
    }
    const std::size_t written = CopyFrame(sample, wanted, stride, out);
    gst_sample_unref(sample);
    return written;
  }

 private:
  // The sink's streaming thread: keep the newest frame, drop the one before.
  static GstFlowReturn OnNewSample(GstAppSink* sink, gpointer self) {
    auto* stream = static_cast<PipelineStream*>(self);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    GstSample* replaced = nullptr;
    {
      std::lock_guard lock(stream->slotMutex_);
      GstCaps* caps = gst_sample_get_caps(sample);
      if (caps && caps != stream->newestCaps_) {
        GstVideoInfo info;
        if (gst_video_info_from_caps(&info, caps)) {
          const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
          stream->newestShape_ = FrameShape{
              static_cast<std::uint32_t>(GST_VIDEO_INFO_WIDTH(&info)),
              static_cast<std::uint32_t>(GST_VIDEO_INFO_HEIGHT(&info)),
              format == GST_VIDEO_FORMAT_RGB15 ? CAMERA_FORMAT_RGB
              : format == GST_VIDEO_FORMAT_YUY2 ? CAMERA_FORMAT_YUV
                                                : 0u};
          stream->newestStride_ = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
        } else {
          stream->newestShape_ = {};
        }
        gst_caps_replace(&stream->newestCaps_, caps);
      }
      replaced = stream->newest_;
      stream->newest_ = sample;
      ++stream->newestSerial_;
    }
    stream->slotChanged_.notify_all();
    stream->lastFrameTime_.store(Clock::now().time_since_epoch().count());
    stream->framesMade_.fetch_add(1);
    if (replaced) gst_sample_unref(replaced);
    return GST_FLOW_OK;
  }

  // One copy from the sink's buffer into the reader's; RGB words are
  // swapped on the way, since videoconvert writes them little-endian and
  // the camera sends them high byte first.
  static std::size_t CopyFrame(GstSample* sample, const FrameShape& shape, int stride,
                               std::uint8_t* out) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const std::size_t rowBytes = std::size_t{shape.width} * 2;
    if (!buffer || stride < static_cast<int>(rowBytes)) return 0;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return 0;
    std::size_t written = 0;
    const std::size_t needed = std::size_t(stride) * (shape.height - 1) + rowBytes;
    if (map.size >= needed) {
      for (std::uint32_t row = 0; row < shape.height; ++row) {
        const std::uint8_t* from = map.data + std::size_t(stride) * row;
        std::uint8_t* to = out + rowBytes * row;
        if (shape.format == CAMERA_FORMAT_RGB) {
          for (std::size_t at = 0; at < rowBytes; at += 2) {
            to[at] = from[at + 1];
            to[at + 1] = from[at];
          }
        } else if (std::size_t(stride) == rowBytes) {
          std::memcpy(to, from, rowBytes * shape.height);  // the whole frame at once
          break;
        } else {
          std::memcpy(to, from, rowBytes);
        }
      }
      written = rowBytes * shape.height;
    }
    gst_buffer_unmap(buffer, &map);
    return written;
  }

  // During start-up: true with GStreamer's words when the pipeline failed.
  // Other messages are dropped so the bus does not grow.
  bool PopStartError(std::string& error) {
    GstMessage* message =
        gst_bus_timed_pop(bus_, std::chrono::duration_cast<std::chrono::nanoseconds>(STREAM_BUS_POLL).count());
    if (!message) return false;
    const bool failed = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
    if (failed) error = StreamErrorText(message);
    gst_message_unref(message);
    return failed;
  }

  void Notice(const std::string& line) {
    if (notices_) notices_(line);
  }

  // Once NULL is reached no streaming thread runs, so the count is final
  // and a frame after it proves the restart worked.
  void StopForRestart() {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    framesAtRestart_ = framesMade_.load();
  }

  void Restart() {
    StopForRestart();
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  }

  bool ShouldStop() const { return stopping_.load(); }

  // Every bus message goes through here after start-up, so the bus never
  // grows; failures and ends of stream decide what happens next.
  void Watch() {
    bool lost = false;
    Clock::time_point nextRestart{};
    framesAtRestart_ = 0;
    while (!ShouldStop()) {
      GstMessage* message = gst_bus_timed_pop(
          bus_, std::chrono::duration_cast<std::chrono::nanoseconds>(STREAM_BUS_POLL).count());
      const Clock::time_point now = Clock::now();
      if (message) {
        const GstMessageType type = GST_MESSAGE_TYPE(message);
        if (type == GST_MESSAGE_EOS && end_ == StreamEnd::Loop && !lost) {
          if (!gst_element_seek_simple(pipeline_, GST_FORMAT_TIME,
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
        if (now - last > STREAM_STALL) {
          StopForRestart();
          Notice("gst camera: stream lost: no picture for " +
                 std::to_string(std::chrono::duration_cast<std::chrono::seconds>(STREAM_STALL).count()) +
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

  GstElement* const pipeline_;
  GstElement* const capsFilter_;
  GstElement* const sink_;
  GstBus* const bus_;
  const StreamEnd end_;
  const NoticeSink notices_;

  std::mutex askMutex_;
  FrameShape asked_;

  std::mutex slotMutex_;
  std::condition_variable slotChanged_;
  GstSample* newest_ = nullptr;
  GstCaps* newestCaps_ = nullptr;
  FrameShape newestShape_;
  int newestStride_ = 0;
  std::uint64_t newestSerial_ = 0;
  std::uint64_t deliveredSerial_ = 0;

  std::atomic<std::uint64_t> framesMade_{0};
  std::atomic<Clock::rep> lastFrameTime_{0};
  std::uint64_t framesAtRestart_ = 0;  // the watcher's own

  std::atomic<bool> stopping_{false};
  std::thread watcher_;
};

}  // namespace

std::unique_ptr<GstStream> GstStream::Start(const StreamSetup& setup, NoticeSink notices,
                                            std::string& error) {
  const std::string prefix = "gst camera: cannot start '" + setup.shownSource + "': ";
  const std::string description = setup.source + STREAM_TAIL;
  GError* parseError = nullptr;
  GstElement* pipeline =
      gst_parse_launch_full(description.c_str(), nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &parseError);
  if (!pipeline) {
    error = prefix + StreamOneLine(parseError ? parseError->message : "the description does not parse");
    g_clear_error(&parseError);
    return nullptr;
  }
  g_clear_error(&parseError);
  gst_object_ref_sink(pipeline);
  GstElement* capsFilter = GST_IS_BIN(pipeline) ? gst_bin_get_by_name(GST_BIN(pipeline), STREAM_CAPS_NAME) : nullptr;
  GstElement* sink = GST_IS_BIN(pipeline) ? gst_bin_get_by_name(GST_BIN(pipeline), STREAM_SINK_NAME) : nullptr;
  if (!capsFilter || !sink) {
    error = prefix + "the description must be a source that the camera's own tail can follow";
    if (capsFilter) gst_object_unref(capsFilter);
    if (sink) gst_object_unref(sink);
    gst_object_unref(pipeline);
    return nullptr;
  }
  if (!setup.namedElement.empty()) {
    GstElement* named = gst_bin_get_by_name(GST_BIN(pipeline), setup.namedElement.c_str());
    if (named) {
      g_object_set(named, setup.namedProperty.c_str(), setup.namedValue.c_str(), nullptr);
      gst_object_unref(named);
    }
  }
  auto stream = std::make_unique<PipelineStream>(pipeline, capsFilter, sink, setup.end, std::move(notices));
  stream->AskFor(FrameShape{setup.width, setup.height, setup.format ? setup.format : CAMERA_FORMAT_YUV});
  if (!stream->Play(error)) {
    error = prefix + error;
    return nullptr;  // the stream's destructor stops and frees the pipeline
  }
  return stream;
}

}  // namespace gst_camera
