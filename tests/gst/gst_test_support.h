// What the GStreamer camera tests share: GStreamer's own rendering of a
// source as a reference picture, pictures compared by PSNR, free loopback
// ports, senders and servers on 127.0.0.1, and the camera's notices.
#pragma once

// The platform's header first: GLib defines TRUE and FALSE as macros only
// where they are not defined yet.
#include "camera_test_support.h"

#include <gst/gst.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gst_camera/gst_camera.h"

namespace gsttest {

using cameratest::Size;

// 8-bit RGB, three bytes a pixel, rows back to back.
struct RgbPicture {
  Size size{0, 0};
  std::vector<std::uint8_t> bytes;
};

// GStreamer's own RGB rendering of a source, fitted to `size` the way
// gst-launch-1.0 would show it (videoscale keeping the aspect ratio).
std::optional<RgbPicture> GstRenderRgb(const std::string& source, Size size, std::string& error);

// The camera's frames as 8-bit RGB: YUV by BT.601 full range, RGB 5-5-5
// high byte first by bit replication.
RgbPicture RgbFromCameraYuv(const std::vector<std::uint8_t>& frame, Size size);
RgbPicture RgbFromCameraRgb(const std::vector<std::uint8_t>& frame, Size size);

// Peak signal-to-noise ratio in dB over all channels (99 when equal).
double Psnr(const RgbPicture& a, const RgbPicture& b);
// The best PSNR with b moved up to `shift` pixels each way, over the part
// both cover: two scalers may place a centred picture a row or a column
// apart, which on sharp test patterns alone costs 10 dB.
double AlignedPsnr(const RgbPicture& a, const RgbPicture& b, int shift);

// A UDP or TCP port on 127.0.0.1 that nothing holds right now.
int FreeLoopbackPort(int type);

// A pipeline the test runs itself (a sender, a file writer).
class TestPipeline {
 public:
  explicit TestPipeline(const std::string& description);
  ~TestPipeline();
  bool Ok() const { return pipeline_ != nullptr; }
  const std::string& Error() const { return error_; }
  bool Play();
  void Stop();
  // Plays until end of stream or error; true at end of stream.
  bool RunToEnd(std::chrono::seconds bound);

 private:
  GstElement* pipeline_ = nullptr;
  std::string error_;
};

// An RTSP server from gst-rtsp-server on 127.0.0.1 at a free port, serving
// a live JPEG test pattern at /test.
class LoopbackRtspServer {
 public:
  explicit LoopbackRtspServer(const std::string& launch);
  ~LoopbackRtspServer();
  int Port() const { return port_; }

 private:
  struct Parts;
  Parts* parts_;
  int port_ = 0;
  std::thread loopThread_;
};

// Collects the camera's lost and back lines while alive.
class NoticeLog {
 public:
  NoticeLog();
  ~NoticeLog();
  // True once a line containing `text` arrived, waiting at most `bound`.
  bool WaitFor(const std::string& text, std::chrono::milliseconds bound);
  std::vector<std::string> Lines();

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> lines_;
};

// A clean platform, GStreamer started, and the one camera handle a test
// opens with OpenGstCamera; closed and unregistered after the test.
class GstCameraFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    DeactivateCamera();
    std::string error;
    ASSERT_TRUE(InitializeGstreamer(&error)) << error;
  }
  void TearDown() override {
    if (camera != INVALID_HANDLE_VALUE) {
      CloseHandle(camera);
    }
    DeactivateCamera();
    platform::ResetPlatform();
  }

  // Registers the GStreamer camera for the description and opens it, closing
  // the handle opened before.
  void OpenGstCamera(const std::string& description) {
    if (camera != INVALID_HANDLE_VALUE) {
      CloseHandle(camera);
      camera = INVALID_HANDLE_VALUE;
    }
    std::string error;
    ASSERT_TRUE(ActivateGstCamera(description, &error)) << error;
    camera = cameratest::OpenCamera();
    ASSERT_NE(camera, INVALID_HANDLE_VALUE);
  }

  HANDLE camera = INVALID_HANDLE_VALUE;
};

}  // namespace gsttest
