// The GStreamer cameras: the pipelines behind gst:,
// v4l2: and file:, and the frame source each registers as "CXM1:".
#include "gst_camera.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The platform's header first: GLib defines TRUE and FALSE as macros only
// where they are not defined yet.
#include "camera_core/camera_core.h"

#include <gst/base/gsttypefindhelper.h>
#include <gst/gst.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include <report_failure.h>

#include "gst_stream.h"

namespace {

using namespace std::chrono_literals;

// A read waits this long for a frame, then delivers nothing.
constexpr auto READ_WAIT = 1000ms;
// Enough of a file for GStreamer's type finders to tell an image from a video.
constexpr std::size_t TYPEFIND_BYTES = 64 * 1024;

std::mutex noticeMutex;
std::function<void(const std::string&)> noticeSink;

void GstWriteNotice(const std::string& line) {
  {
    std::lock_guard lock(noticeMutex);
    if (noticeSink) {
      noticeSink(line);
      return;
    }
  }
  const std::string whole = line + "\n";
  // One write, so the line never interleaves with another thread's output.
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, whole.data(), whole.size());
}

class GstFrameSource final : public camera_core::FrameSource {
 public:
  explicit GstFrameSource(std::unique_ptr<gst_camera::GstStream> stream)
      : stream_(std::move(stream)) {}

  std::size_t Fill(const camera_core::FrameRequest& request, std::uint8_t* out,
                   camera_core::FrameStamp* stamp) const override {
    return stream_->ReadNewest(request.width, request.height, request.format, out, READ_WAIT, stamp,
                               request.cutShort);
  }
  void WakeReads() const override { stream_->WakeReads(); }

 private:
  const std::unique_ptr<gst_camera::GstStream> stream_;
};

bool GstActivate(const gst_camera::StreamSetup& setup, std::string* error) {
  std::string cause;
  if (!InitializeGstreamer(&cause)) {
    return platform::ReportFailure(error, cause);
  }
  auto stream = gst_camera::GstStream::Start(setup, &GstWriteNotice, &cause);
  if (!stream) {
    return platform::ReportFailure(error, cause);
  }
  return camera_core::ActivateCameraSource(std::make_shared<GstFrameSource>(std::move(stream)), {},
                                           error);
}

// Whether GStreamer's type finders take the file's first bytes for a still
// image. A file that cannot be opened or is no regular file is an error
// naming it; one they do not know is left for the pipeline to report.
bool GstFileIsImage(const std::string& path, bool& image, std::string* cause) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (file < 0) {
    return platform::ReportFailure(cause, std::strerror(errno));
  }
  struct stat status {};
  bool ok = ::fstat(file, &status) == 0;
  if (!ok) {
    platform::ReportFailure(cause, std::strerror(errno));
  } else if (S_ISDIR(status.st_mode)) {
    ok = platform::ReportFailure(cause, std::strerror(EISDIR));
  } else if (!S_ISREG(status.st_mode)) {
    ok = platform::ReportFailure(cause, "not a regular file");
  }
  std::unique_ptr<std::uint8_t[]> head;
  ssize_t got = 0;
  if (ok) {
    head = std::make_unique<std::uint8_t[]>(TYPEFIND_BYTES);
    got = ::read(file, head.get(), TYPEFIND_BYTES);
    if (got < 0) {
      ok = platform::ReportFailure(cause, std::strerror(errno));
    } else if (got == 0) {
      ok = platform::ReportFailure(cause, "the file is empty");
    }
  }
  ::close(file);
  image = false;
  if (!ok) {
    return false;
  }
  GstCaps* caps =
      gst_type_find_helper_for_data(nullptr, head.get(), static_cast<gsize>(got), nullptr);
  if (caps) {
    const GstStructure* kind =
        gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    image = kind && g_str_has_prefix(gst_structure_get_name(kind), "image/");
    gst_caps_unref(caps);
  }
  return true;
}

}  // namespace

bool ActivateGstCamera(const std::string& description, std::string* error) {
  gst_camera::StreamSetup setup;
  setup.source = description;
  setup.decode = gst_camera::StreamDecode::WhenNotRaw;
  setup.shownSource = description;
  return GstActivate(setup, error);
}

bool ActivateV4l2Camera(const std::string& device, std::string* error) {
  gst_camera::StreamSetup setup;
  setup.source = "v4l2src name=v4l2src";
  setup.decode = gst_camera::StreamDecode::WhenNotRaw;
  setup.shownSource = "v4l2src device=" + device;
  setup.namedElement = "v4l2src";
  setup.namedProperty = "device";
  setup.namedValue = device;
  return GstActivate(setup, error);
}

bool ActivateFileCamera(const std::string& path, std::string* error) {
  std::string cause;
  if (!InitializeGstreamer(&cause)) {
    return platform::ReportFailure(error, cause);
  }
  bool image = false;
  if (!GstFileIsImage(path, image, &cause)) {
    return platform::ReportFailure(error, "file camera: cannot read '" + path + "': " + cause);
  }
  gst_camera::StreamSetup setup;
  // A still is held by imagefreeze, which repeats it as a stream.
  setup.source =
      image ? "filesrc name=filesrc ! decodebin ! imagefreeze" : "filesrc name=filesrc ! decodebin";
  setup.shownSource = "filesrc location=" + path;
  setup.namedElement = "filesrc";
  setup.namedProperty = "location";
  setup.namedValue = path;
  setup.end = image ? gst_camera::StreamEnd::Restart : gst_camera::StreamEnd::Loop;
  if (GstActivate(setup, &cause)) {
    return true;
  }
  // GStreamer finds no type in a file of raw frames, which have no header.
  if (cause.find("Could not determine type of stream") != std::string::npos) {
    while (!cause.empty() && cause.back() == '.') {
      cause.pop_back();
    }
    cause += "; for a file of raw YUV 4:2:2 frames use --camera=raw:" + path + ":WxH";
  }
  return platform::ReportFailure(error, cause);
}

void SetGstCameraNoticeSink(std::function<void(const std::string& line)> sink) {
  std::lock_guard lock(noticeMutex);
  noticeSink = std::move(sink);
}

void InterruptGstCameras() { gst_camera::InterruptStreams(); }
