// GStreamer references, PSNR, loopback ports, senders and the RTSP server
// the GStreamer camera tests use.
#include "gst_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gst/app/gstappsink.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <algorithm>
#include <cmath>

// The sanitizers' defaults for this program (the environment's options
// still apply on top): the suppressions GLib needs, see tests/lsan.supp and
// tests/tsan.supp.
extern "C" const char* __lsan_default_options() {
  // The suppressions macro must expand to a string literal, as it is joined to its neighbours at
  // compile time. Turning the fast unwinder off gives full stacks through libraries built without
  // frame pointers, which suppressions need to match by function. print_suppressions=0 keeps the
  // matched list out of the test output.
  return "suppressions=" CSI_LSAN_SUPPRESSIONS ":fast_unwind_on_malloc=0:print_suppressions=0";
}
// The sanitizer runtime finds this function by its exact C name; nothing in the program calls it.
extern "C" const char* __tsan_default_options() { return "suppressions=" CSI_TSAN_SUPPRESSIONS; }

namespace gsttest {

// Takes one still frame: the pipeline is only paused, and the appsink hands over the buffer it
// prerolled with. A live source gives no data while paused, so it would run into the timeout.
std::optional<RgbPicture> GstRenderRgb(const std::string& source, Size size, std::string& error) {
  // Square output pixels together with add-borders keep the picture's shape. A 320x240 source with
  // square pixels asked for at 640x360 becomes 480x360 with 80 black columns on each side.
  const std::string description =
      source + " ! videoconvert ! videoscale add-borders=true ! video/x-raw,format=RGB,width=" +
      std::to_string(size.width) + ",height=" + std::to_string(size.height) +
      ",pixel-aspect-ratio=1/1 ! appsink name=reference sync=false";
  GError* parseError = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &parseError);
  if (!pipeline) {
    error = parseError ? parseError->message : "does not parse";
    g_clear_error(&parseError);
    return std::nullopt;
  }
  // The parser can return a pipeline and set an error as well, so the error is freed on this path
  // too.
  g_clear_error(&parseError);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "reference");
  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  GstSample* sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(sink), 5 * GST_SECOND);
  std::optional<RgbPicture> picture;
  if (sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      // RGB rows are padded to 4 bytes.
      const std::size_t row = size.width * 3;
      // Rounds up to the next multiple of 4: a width of 3 gives a row of 9 bytes and a stride of
      // 12, while 320 gives 960 for both.
      const std::size_t stride = (row + 3) & ~std::size_t{3};
      picture = RgbPicture{size, {}};
      for (std::uint32_t y = 0; y < size.height; ++y) {
        // Copies the pixels without the padding, so that rows lie back to back as the comparisons
        // expect.
        picture->bytes.insert(picture->bytes.end(), map.data + y * stride,
                              map.data + y * stride + row);
      }
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  } else {
    error = "no reference frame within 5 s";
  }
  // An element must be back in the NULL state before its last reference goes. The sink has its own
  // reference from the lookup by name, released separately.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return picture;
}

namespace {
// Rounds first and clamps after, so 254.6 gives 255 and -3.2 gives 0 instead of wrapping round.
std::uint8_t Clamp8(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}
}  // namespace

// Reads four bytes as Y, U, Y, V for two neighbouring pixels that share one colour. The frame must
// hold two bytes a pixel without row padding. With Y 100, U 128 and V 228, red is 240.2, green
// 28.6 and blue 100, stored as 240, 29 and 100.
RgbPicture RgbFromCameraYuv(const std::vector<std::uint8_t>& frame, Size size) {
  RgbPicture picture{size, std::vector<std::uint8_t>(std::size_t{size.width} * size.height * 3)};
  for (std::size_t pair = 0; pair < std::size_t{size.width} * size.height / 2; ++pair) {
    const std::uint8_t* yuyv = frame.data() + pair * 4;
    const double u = yuyv[1] - 128.0;
    const double v = yuyv[3] - 128.0;
    for (int half = 0; half < 2; ++half) {
      const double y = yuyv[half * 2];
      std::uint8_t* rgb = picture.bytes.data() + (pair * 2 + half) * 3;
      rgb[0] = Clamp8(y + 1.402 * v);
      rgb[1] = Clamp8(y - 0.344136 * u - 0.714136 * v);
      rgb[2] = Clamp8(y + 1.772 * u);
    }
  }
  return picture;
}

RgbPicture RgbFromCameraRgb(const std::vector<std::uint8_t>& frame, Size size) {
  RgbPicture picture{size, std::vector<std::uint8_t>(std::size_t{size.width} * size.height * 3)};
  for (std::size_t pixel = 0; pixel < std::size_t{size.width} * size.height; ++pixel) {
    const unsigned word = static_cast<unsigned>(frame[pixel * 2] << 8 | frame[pixel * 2 + 1]);
    for (int channel = 0; channel < 3; ++channel) {
      // Shifts by 10, 5 and 0 for red, green and blue; the top bit of the word is ignored.
      const unsigned five = (word >> (10 - channel * 5)) & 31;
      // Filling the low bits from the high ones reaches both ends of the range: 31 becomes 248 + 7
      // = 255, 16 becomes 132, and 0 stays 0.
      picture.bytes[pixel * 3 + channel] = static_cast<std::uint8_t>(five << 3 | five >> 2);
    }
  }
  return picture;
}

// A mean squared error of 25, every byte off by 5, gives 10 * log10(65025 / 25), about 34.2 dB.
// Pictures of unequal length, or empty ones, score 0 and so fail any lower bound.
double Psnr(const RgbPicture& a, const RgbPicture& b) {
  if (a.bytes.size() != b.bytes.size() || a.bytes.empty()) {
    return 0;
  }
  double squares = 0;
  for (std::size_t i = 0; i < a.bytes.size(); ++i) {
    const double difference = double(a.bytes[i]) - double(b.bytes[i]);
    squares += difference * difference;
  }
  // Equal pictures would divide by zero below.
  if (squares == 0) {
    return 99;
  }
  return 10 * std::log10(255.0 * 255.0 / (squares / double(a.bytes.size())));
}

// Tries each offset in a square of 2 * shift + 1 a side, so a shift of 2 costs 25 comparisons. The
// shift must be smaller than the width and the height: an offset without overlap sums no squares
// and would count as equal.
double AlignedPsnr(const RgbPicture& a, const RgbPicture& b, int shift) {
  if (a.bytes.size() != b.bytes.size() || a.bytes.empty()) {
    return 0;
  }
  // Signed, because the offsets go below zero and unsigned sums would wrap.
  const int width = static_cast<int>(a.size.width);
  const int height = static_cast<int>(a.size.height);
  double best = 0;
  for (int dy = -shift; dy <= shift; ++dy) {
    for (int dx = -shift; dx <= shift; ++dx) {
      double squares = 0;
      std::size_t count = 0;
      // Keeps both y and y + dy inside the picture. For a height of 240, dy = 2 runs y from 0 to
      // 237, and dy = -2 from 2 to 239.
      for (int y = std::max(0, -dy); y < std::min(height, height - dy); ++y) {
        for (int x = std::max(0, -dx); x < std::min(width, width - dx); ++x) {
          const std::uint8_t* p = a.bytes.data() + (std::size_t(y) * width + x) * 3;
          const std::uint8_t* q = b.bytes.data() + (std::size_t(y + dy) * width + x + dx) * 3;
          for (int channel = 0; channel < 3; ++channel) {
            const double difference = double(p[channel]) - double(q[channel]);
            squares += difference * difference;
          }
          count += 3;
        }
      }
      const double psnr =
          squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (squares / double(count)));
      best = std::max(best, psnr);
    }
  }
  return best;
}

// Binds to port 0, lets the system choose, and reads the choice back. The socket is closed before
// returning, so the port is not reserved and should be used soon. Returns 0 when any call fails.
int FreeLoopbackPort(int type) {
  const int socket = ::socket(AF_INET, type, 0);
  if (socket < 0) {
    return 0;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(socket);
  return port;
}

TestPipeline::TestPipeline(const std::string& description) {
  GError* parseError = nullptr;
  pipeline_ = gst_parse_launch(description.c_str(), &parseError);
  // Tested apart from the pipeline, since a parse can yield both; Ok() may then be true with an
  // error text present.
  if (parseError) {
    error_ = parseError->message;
  }
  g_clear_error(&parseError);
}

TestPipeline::~TestPipeline() {
  if (!pipeline_) {
    return;
  }
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  gst_object_unref(pipeline_);
}

// True means only that the change was not refused; it may still be under way, and a later failure
// shows on the bus.
bool TestPipeline::Play() {
  return pipeline_ &&
         gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void TestPipeline::Stop() {
  if (pipeline_) {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
  }
}

bool TestPipeline::RunToEnd(std::chrono::seconds bound) {
  if (!Play()) {
    return false;
  }
  GstBus* bus = gst_element_get_bus(pipeline_);
  // Returns null when the bound passes, which counts as not ended, just like an error. Other
  // messages that arrive meanwhile are dropped.
  GstMessage* message =
      gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(bound.count()) * GST_SECOND,
                                 static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const bool ended = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
  if (message) {
    gst_message_unref(message);
  }
  gst_object_unref(bus);
  Stop();
  return ended;
}

struct LoopbackRtspServer::Parts {
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GstRTSPServer* server = nullptr;
  guint source = 0;
};

LoopbackRtspServer::LoopbackRtspServer(const std::string& launch) : parts_(new Parts) {
  parts_->context = g_main_context_new();
  parts_->loop = g_main_loop_new(parts_->context, FALSE);
  parts_->server = gst_rtsp_server_new();
  // Service "0" asks for any free port, so the real number is known only after the attach below.
  g_object_set(parts_->server, "address", "127.0.0.1", "service", "0", nullptr);
  GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(parts_->server);
  GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
  gst_rtsp_media_factory_set_launch(factory, launch.c_str());
  // All clients share one running pipeline instead of getting one each.
  gst_rtsp_media_factory_set_shared(factory, TRUE);
  // The mount points take over the factory's reference, so only the mounts are released here.
  gst_rtsp_mount_points_add_factory(mounts, "/test", factory);
  g_object_unref(mounts);
  parts_->source = gst_rtsp_server_attach(parts_->server, parts_->context);
  port_ = gst_rtsp_server_get_bound_port(parts_->server);
  // Captures the loop pointer itself, not this. The loop drives the server's private context, so
  // clients are served without the test running a loop.
  loopThread_ = std::thread([loop = parts_->loop] { g_main_loop_run(loop); });
}

LoopbackRtspServer::~LoopbackRtspServer() {
  // Quit from inside the loop, so the loop thread sees it even if it has
  // not started running yet.
  g_main_context_invoke(
      parts_->context,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      parts_->loop);
  // Nothing below may run before the join, as the loop thread uses the context and the server
  // until then.
  loopThread_.join();
  // The id belongs to the private context and must be looked up there; g_source_remove would
  // search the default one.
  if (GSource* source = g_main_context_find_source_by_id(parts_->context, parts_->source)) {
    g_source_destroy(source);
  }
  GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(parts_->server);
  gst_rtsp_session_pool_cleanup(pool);
  g_object_unref(pool);
  g_object_unref(parts_->server);
  g_main_loop_unref(parts_->loop);
  g_main_context_unref(parts_->context);
  delete parts_;
}

NoticeLog::NoticeLog() {
  // The sink holds this, so the log must stay in place until its destructor clears the sink. The
  // lock covers calls from other threads and is released before waking the waiters.
  SetGstCameraNoticeSink([this](const std::string& line) {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    }
    arrived_.notify_all();
  });
}

NoticeLog::~NoticeLog() { SetGstCameraNoticeSink({}); }

bool NoticeLog::WaitFor(const std::string& text, std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  // The check runs before any waiting and covers all lines kept so far, so a notice that came
  // before the call counts at once. At the bound it is checked one last time.
  return arrived_.wait_for(lock, bound, [&] {
    return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  });
}

std::vector<std::string> NoticeLog::Lines() {
  // Returns a copy made under the lock, which later notices do not change.
  std::lock_guard lock(mutex_);
  return lines_;
}

}  // namespace gsttest
