// Network cameras on the loopback interface only: an RTSP server made here
// with gst-rtsp-server, and an RTP/JPEG sender over UDP that stops (the
// lost line, reads deliver nothing) and starts again (the back line,
// pictures again).
#include <sys/socket.h>

#include <camera_core/frame_accounting.h>

#include <algorithm>
#include <cmath>

#include "gst_test_support.h"

namespace gsttest {
namespace {

using namespace std::chrono_literals;
using cameratest::GuardedBuffer;
using cameratest::ReadFrame;

constexpr Size NETWORK_SIZE{320, 240};
constexpr const char* RTP_JPEG_CAPS =
    "caps=\"application/x-rtp,media=video,encoding-name=JPEG,payload=26,clock-rate=90000\"";

class GstNetworkTest : public GstCameraFixture {
 protected:
  void Start(const std::string& description) {
    OpenGstCamera(description);
    if (camera != INVALID_HANDLE_VALUE) {
      cameratest::Configure(camera, NETWORK_SIZE, CAMERA_FORMAT_YUV);
    }
  }

  // Reads until one delivers, at most `reads` times; the mean Y of that
  // frame, or -1 when none delivered.
  double MeanLumaOfNextFrame(int reads) {
    GuardedBuffer output(NETWORK_SIZE.FrameBytes());
    for (int read = 0; read < reads; ++read) {
      if (ReadFrame(camera, output).bytesReturned == NETWORK_SIZE.FrameBytes()) {
        const std::vector<BYTE> frame = output.Contents(NETWORK_SIZE.FrameBytes());
        double sum = 0;
        for (std::size_t at = 0; at < frame.size(); at += 2) {
          sum += frame[at];
        }
        return sum / double(frame.size() / 2);
      }
    }
    return -1;
  }
};

TEST_F(GstNetworkTest, RtspCameraOnTheLoopbackInterfaceShows) {
  LoopbackRtspServer server(
      "( videotestsrc is-live=true pattern=white ! "
      "video/x-raw,format=I420,width=320,height=240,framerate=30/1"
      " ! jpegenc ! rtpjpegpay name=pay0 pt=26 )");
  ASSERT_GT(server.Port(), 0);
  Start("rtspsrc location=rtsp://127.0.0.1:" + std::to_string(server.Port()) +
        "/test protocols=tcp latency=0 ! rtpjpegdepay ! jpegdec");
  // White through JPEG. The sender's I420 white is Y 235 and JPEG carries
  // it as it stands, labelled full range, so the camera shows 235 or so:
  // proof of the picture, not of the range (that is tested on its own).
  EXPECT_GT(MeanLumaOfNextFrame(5), 225.0);
  EXPECT_GT(MeanLumaOfNextFrame(5), 225.0) << "and the next frame too";
}

TEST_F(GstNetworkTest, RtpStreamThatStopsIsReportedAndComesBack) {
  const int port = FreeLoopbackPort(SOCK_DGRAM);
  ASSERT_GT(port, 0);
  const std::string sender =
      "videotestsrc is-live=true pattern=white ! "
      "video/x-raw,format=I420,width=320,height=240,framerate=30/1"
      " ! jpegenc ! rtpjpegpay ! udpsink host=127.0.0.1 port=" +
      std::to_string(port);
  NoticeLog notices;
  TestPipeline first(sender);
  ASSERT_TRUE(first.Play()) << first.Error();
  Start("udpsrc address=127.0.0.1 port=" + std::to_string(port) + " " + RTP_JPEG_CAPS +
        " ! rtpjpegdepay ! jpegdec");
  EXPECT_GT(MeanLumaOfNextFrame(5), 225.0);

  first.Stop();
  ASSERT_TRUE(notices.WaitFor("gst camera: stream lost:", 5s));
  GuardedBuffer output(NETWORK_SIZE.FrameBytes());
  const cameratest::ReadResult silent = ReadFrame(camera, output);
  EXPECT_TRUE(silent.ok);
  EXPECT_EQ(silent.bytesReturned, 0u) << "nothing is delivered while the stream is lost";
  EXPECT_TRUE(output.UntouchedFrom(0));

  TestPipeline second(sender);
  ASSERT_TRUE(second.Play()) << second.Error();
  ASSERT_TRUE(notices.WaitFor("gst camera: stream back", 5s));
  EXPECT_GT(MeanLumaOfNextFrame(5), 225.0);
  const std::vector<std::string> lines = notices.Lines();
  ASSERT_EQ(lines.size(), 2u) << "one line when lost, one when back";
  EXPECT_EQ(lines[1], "gst camera: stream back");
}

// Reads until `frames` were delivered (at most twice as many reads), then
// compares the frames the camera counted lost with those missing from the
// sender's 30 fps over the run, by the capture times of the frames read:
// within a fifth of them, or two for a short run.
void ExpectLossesOfA30FpsSender(HANDLE camera, int frames) {
  GuardedBuffer output(NETWORK_SIZE.FrameBytes());
  int delivered = 0;
  // Frames lost or replaced before the first one read are outside the run
  // its capture times span.
  FrameAccounting before;
  for (int read = 0; read < 2 * frames && delivered < frames; ++read) {
    const bool got = ReadFrame(camera, output).bytesReturned == NETWORK_SIZE.FrameBytes();
    delivered += got ? 1 : 0;
    if (got && delivered == 1) {
      before = ReadFrameAccounting();
    }
  }
  ASSERT_EQ(delivered, frames);
  const FrameAccounting figures = ReadFrameAccounting();
  const double runMs = figures.interval.meanMs * static_cast<double>(figures.interval.count);
  const double made = std::round(runMs * 30 / 1000) + 1;
  const double missing = made - delivered - static_cast<double>(figures.skipped - before.skipped);
  const auto lost = static_cast<double>(figures.lost - before.lost);
  EXPECT_GT(missing, 0) << "the sender dropped nothing";
  EXPECT_NEAR(lost, missing, std::max(2.0, missing / 5)) << "over " << runMs << " ms";
  EXPECT_TRUE(figures.rtp);
}

// The sender drops a tenth of its frames before they become packets: the
// sequence has no gap, the RTP timestamps do.
TEST_F(GstNetworkTest, RtpFramesTheSenderDroppedAreCountedLost) {
  const int port = FreeLoopbackPort(SOCK_DGRAM);
  ASSERT_GT(port, 0);
  TestPipeline sender(
      "videotestsrc is-live=true ! video/x-raw,format=I420,width=320,height=240,framerate=30/1"
      " ! identity drop-probability=0.1 ! jpegenc ! rtpjpegpay ! udpsink host=127.0.0.1 port=" +
      std::to_string(port));
  ASSERT_TRUE(sender.Play()) << sender.Error();
  Start("udpsrc address=127.0.0.1 port=" + std::to_string(port) + " " + RTP_JPEG_CAPS +
        " ! rtpjpegdepay ! jpegdec");
  ExpectLossesOfA30FpsSender(camera, 90);
  EXPECT_EQ(ReadFrameAccounting().rtpLost, 0u) << "no packet went missing";
}

// Packets dropped on the way, a frame being many packets at the default
// MTU: the sequence numbers' gaps are counted.
TEST_F(GstNetworkTest, RtpPacketsLostOnTheWayAreCounted) {
  const int port = FreeLoopbackPort(SOCK_DGRAM);
  ASSERT_GT(port, 0);
  TestPipeline sender(
      "videotestsrc is-live=true pattern=snow"
      " ! video/x-raw,format=I420,width=320,height=240,framerate=30/1 ! jpegenc ! rtpjpegpay"
      " ! identity drop-probability=0.02 ! udpsink host=127.0.0.1 port=" +
      std::to_string(port));
  ASSERT_TRUE(sender.Play()) << sender.Error();
  Start("udpsrc address=127.0.0.1 port=" + std::to_string(port) + " " + RTP_JPEG_CAPS +
        " ! rtpjpegdepay ! jpegdec");
  GuardedBuffer output(NETWORK_SIZE.FrameBytes());
  int delivered = 0;
  for (int read = 0; read < 120 && delivered < 60; ++read) {
    delivered += ReadFrame(camera, output).bytesReturned == NETWORK_SIZE.FrameBytes() ? 1 : 0;
  }
  ASSERT_GT(delivered, 0);
  const FrameAccounting figures = ReadFrameAccounting();
  EXPECT_TRUE(figures.rtp);
  EXPECT_GT(figures.rtpLost, 0u);
}

// RTSP, whose jitter buffer and depayloader rtspsrc makes once it knows the
// stream, from a server dropping a tenth of its frames.
TEST_F(GstNetworkTest, RtspFramesTheServerDroppedAreCountedLost) {
  LoopbackRtspServer server(
      "( videotestsrc is-live=true ! "
      "video/x-raw,format=I420,width=320,height=240,framerate=30/1"
      " ! identity drop-probability=0.1 ! jpegenc ! rtpjpegpay name=pay0 pt=26 )");
  ASSERT_GT(server.Port(), 0);
  Start("rtspsrc location=rtsp://127.0.0.1:" + std::to_string(server.Port()) +
        "/test protocols=tcp latency=0 ! rtpjpegdepay ! jpegdec");
  ExpectLossesOfA30FpsSender(camera, 90);
}

// A source without RTP says so: its packets lost are unknown, not none.
TEST_F(GstNetworkTest, ASourceWithoutRtpHasNoPacketFigure) {
  Start("videotestsrc is-live=true ! video/x-raw,framerate=30/1");
  EXPECT_GT(MeanLumaOfNextFrame(5), 0.0);
  EXPECT_FALSE(ReadFrameAccounting().rtp);
}

}  // namespace
}  // namespace gsttest
