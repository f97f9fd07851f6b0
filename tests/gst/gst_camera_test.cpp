// The GStreamer camera against GStreamer's own test sources and files the
// tests make: pictures against GStreamer's own RGB rendering, full range,
// aspect-keeping borders, size and format changes, looping files, start-up
// errors, a source that never delivers, and a long run's memory.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>

#include "gst_stream.h"
#include "gst_stream_watch.h"
#include "gst_test_support.h"
#include "program_runner.h"

namespace gsttest {
namespace {

using namespace std::chrono_literals;
using cameratest::GuardedBuffer;
using cameratest::ReadFrame;
using cameratest::ReadResult;

// The frame sizes the tool steps through.
constexpr Size TOOL_SIZES[] = {{88, 72},   {160, 120}, {176, 144},  {320, 240},
                               {352, 288}, {640, 480}, {1280, 1024}};
constexpr DWORD FORMATS[] = {CAMERA_FORMAT_YUV, CAMERA_FORMAT_RGB};

std::string Name(Size size, DWORD format) {
  return std::to_string(size.width) + "x" + std::to_string(size.height) +
         (format == CAMERA_FORMAT_RGB ? " RGB" : " YUV");
}

class GstCameraTest : public GstCameraFixture {
 protected:
  void SetUp() override {
    GstCameraFixture::SetUp();
    folder = ::testing::TempDir() + "gst_camera_" + std::to_string(::getpid()) + "/";
    ::mkdir(folder.c_str(), 0700);
  }
  void TearDown() override {
    GstCameraFixture::TearDown();
    for (const std::string& path : made) {
      std::remove(path.c_str());
    }
    ::rmdir(folder.c_str());
  }

  void Start(const std::string& description) { OpenGstCamera(description); }

  // Applies size and format, then reads one frame, which must be delivered.
  std::vector<BYTE> FrameAt(Size size, DWORD format) {
    cameratest::Configure(camera, size, format);
    GuardedBuffer output(size.FrameBytes());
    const ReadResult read = ReadFrame(camera, output);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.bytesReturned, size.FrameBytes())
        << "the read after the apply delivered nothing";
    EXPECT_TRUE(output.GuardIntact());
    return output.Contents(size.FrameBytes());
  }

  // A file made by a GStreamer pipeline that ends in "filesink location=".
  std::string MakeFile(const std::string& name, const std::string& pipeline) {
    const std::string path = folder + name;
    TestPipeline writer(pipeline + " ! filesink location=" + path);
    EXPECT_TRUE(writer.Ok()) << writer.Error();
    EXPECT_TRUE(writer.RunToEnd(10s)) << "writing " << path;
    made.push_back(path);
    return path;
  }

  std::string MakeFifo(const std::string& name) {
    const std::string path = folder + name;
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    made.push_back(path);
    return path;
  }

  // The source's open given up on is still waiting on the FIFO as its
  // reader; a writer that comes and goes lets it return.
  static void ExpectOpenWaitingOn(const std::string& fifo) {
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_GE(writer, 0) << "the source's open is waiting as a reader";
    if (writer >= 0) {
      ::close(writer);
    }
  }

  std::string folder;
  std::vector<std::string> made;
};

// Each source and size against GStreamer's own RGB rendering of it, far
// above a missing byte swap, swapped chroma or a misplaced picture (all
// under 12 dB); the exact range is checked on its own below. The colour
// patterns score lower than the photo because the camera's frames are
// 4:2:2 (videotestsrc makes them so) while the reference keeps full chroma
// across their saturated colour edges.
TEST_F(GstCameraTest, PicturesMatchGStreamersOwnRendering) {
  const std::string photo = MakeFile(
      "photo.png",
      "videotestsrc num-buffers=1 pattern=pinwheel ! video/x-raw,width=400,height=320 ! pngenc");
  struct Source {
    std::string camera;     // what the camera is given
    std::string reference;  // the same picture for the reference rendering
    double floor;           // dB, 2 to 3 under the lowest measured
  };
  const Source sources[] = {
      {"videotestsrc pattern=smpte100 ! video/x-raw,width=320,height=240",
       "videotestsrc pattern=smpte100 ! video/x-raw,width=320,height=240", 17},
      {"videotestsrc pattern=colors ! video/x-raw,width=400,height=320",
       "videotestsrc pattern=colors ! video/x-raw,width=400,height=320", 18},
      {"filesrc location=" + photo + " ! pngdec ! imagefreeze",
       "filesrc location=" + photo + " ! pngdec", 37},
  };
  const Size sizes[] = {{88, 72}, {176, 144}, {320, 240}, {640, 480}};
  for (const Source& source : sources) {
    SCOPED_TRACE(source.camera);
    Start(source.camera);
    for (const Size size : sizes) {
      std::string error;
      const std::optional<RgbPicture> reference = GstRenderRgb(source.reference, size, error);
      ASSERT_TRUE(reference) << error;
      for (const DWORD format : FORMATS) {
        SCOPED_TRACE(Name(size, format));
        const std::vector<BYTE> frame = FrameAt(size, format);
        const RgbPicture got = format == CAMERA_FORMAT_YUV ? RgbFromCameraYuv(frame, size)
                                                           : RgbFromCameraRgb(frame, size);
        EXPECT_GE(AlignedPsnr(got, *reference, 1), source.floor);
      }
    }
  }
}

TEST_F(GstCameraTest, StillFileIsShownLikeItsPipeline) {
  const std::string photo = MakeFile(
      "still.png",
      "videotestsrc num-buffers=1 pattern=pinwheel ! video/x-raw,width=400,height=320 ! pngenc");
  std::string error;
  ASSERT_TRUE(ActivateFileCamera(photo, &error)) << error;
  camera = cameratest::OpenCamera();
  ASSERT_NE(camera, INVALID_HANDLE_VALUE);
  const std::optional<RgbPicture> reference =
      GstRenderRgb("filesrc location=" + photo + " ! pngdec", {640, 480}, error);
  ASSERT_TRUE(reference) << error;
  // A still keeps delivering: it is repeated, not shown once.
  for (int read = 0; read < 5; ++read) {
    SCOPED_TRACE(read);
    EXPECT_GE(
        Psnr(RgbFromCameraRgb(FrameAt({640, 480}, CAMERA_FORMAT_RGB), {640, 480}), *reference),
        28.0);
  }
}

TEST_F(GstCameraTest, BlackAndWhiteAreTheEndsOfFullRange) {
  struct Case {
    const char* pattern;
    BYTE luma;
    unsigned word;  // RGB 5-5-5
  };
  const Case cases[] = {{"black", 0, 0x0000}, {"white", 255, 0x7FFF}};
  for (const Case& each : cases) {
    SCOPED_TRACE(each.pattern);
    // Limited-range I420 in, as most cameras send: the camera must still give 0 and 255.
    Start(std::string("videotestsrc pattern=") + each.pattern +
          " ! video/x-raw,format=I420,width=320,height=240");
    for (const Size size : {Size{320, 240}, Size{640, 480}}) {
      SCOPED_TRACE(Name(size, 0));
      const std::vector<BYTE> yuv = FrameAt(size, CAMERA_FORMAT_YUV);
      std::size_t wrong = 0;
      for (std::size_t at = 0; at < yuv.size(); at += 2) {
        wrong += yuv[at] != each.luma || yuv[at + 1] != 128;
      }
      EXPECT_EQ(wrong, 0u) << "first pixel pair " << int(yuv[0]) << " " << int(yuv[1]) << " "
                           << int(yuv[2]) << " " << int(yuv[3]);
      const std::vector<BYTE> rgb = FrameAt(size, CAMERA_FORMAT_RGB);
      wrong = 0;
      for (std::size_t at = 0; at < rgb.size(); at += 2) {
        wrong += unsigned(rgb[at] << 8 | rgb[at + 1]) != each.word;
      }
      EXPECT_EQ(wrong, 0u) << "first word " << std::hex << int(rgb[0]) << " " << int(rgb[1]);
    }
  }
}

// A source with no caps of its own is asked for the frame size itself, so
// it fills the frame: a 4:3 default fitted into 11:9 or 5:4 would leave
// black borders. The first frames after a size step may still be of the
// size before; the source follows within a few frames.
TEST_F(GstCameraTest, SourceIsAskedForTheFrameSize) {
  Start("videotestsrc pattern=white");
  for (const Size size : {Size{1280, 1024}, Size{88, 72}, Size{1280, 1024}}) {
    SCOPED_TRACE(Name(size, CAMERA_FORMAT_YUV));
    std::size_t black = 0;
    for (int read = 0; read < 30; ++read) {
      const std::vector<BYTE> frame = FrameAt(size, CAMERA_FORMAT_YUV);
      black = 0;
      for (std::size_t at = 0; at < frame.size(); at += 2) {
        black += frame[at] == 0;
      }
      if (black == 0) {
        break;
      }
    }
    EXPECT_EQ(black, 0u) << "the source kept its own size; the frame has borders";
  }
}

// Columns (or rows) at the frame's edges that are black over their whole length.
struct Borders {
  std::uint32_t before;
  std::uint32_t after;
};
Borders BlackEdges(const std::vector<BYTE>& yuv, Size size, bool columns) {
  const std::uint32_t lines = columns ? size.width : size.height;
  const auto black = [&](std::uint32_t line) {
    const std::uint32_t length = columns ? size.height : size.width;
    for (std::uint32_t along = 0; along < length; ++along) {
      const std::uint32_t x = columns ? line : along;
      const std::uint32_t y = columns ? along : line;
      if (yuv[(std::size_t{y} * size.width + x) * 2] != 0) {
        return false;
      }
    }
    return true;
  };
  Borders borders{0, 0};
  while (borders.before < lines && black(borders.before)) {
    ++borders.before;
  }
  while (borders.after < lines && black(lines - 1 - borders.after)) {
    ++borders.after;
  }
  return borders;
}

TEST_F(GstCameraTest, PictureKeepsItsAspectCentredBetweenBlackBorders) {
  // 5:4 white: narrower than 4:3 frames, wider than 11:9 ones.
  Start("videotestsrc pattern=white ! video/x-raw,width=320,height=256");
  for (const Size size : TOOL_SIZES) {
    SCOPED_TRACE(Name(size, CAMERA_FORMAT_YUV));
    const std::vector<BYTE> frame = FrameAt(size, CAMERA_FORMAT_YUV);
    // Where the picture should be: 5:4 fitted into the frame.
    const bool sideBorders = size.width * 4 > size.height * 5;
    const double picture = sideBorders ? size.height * 5.0 / 4.0 : size.width * 4.0 / 5.0;
    const double border = ((sideBorders ? size.width : size.height) - picture) / 2;
    const Borders seen = BlackEdges(frame, size, sideBorders);
    EXPECT_NEAR(seen.before, border, 1.5);
    EXPECT_NEAR(seen.after, border, 1.5);
    // The picture itself is white right up to the borders, centred.
    const std::uint32_t middleRow = size.height / 2;
    const std::uint32_t middleColumn = size.width / 2;
    EXPECT_EQ(frame[(std::size_t{middleRow} * size.width + middleColumn) * 2], 255);
    const Borders other = BlackEdges(frame, size, !sideBorders);
    EXPECT_EQ(other.before, 0u) << "no border on the other axis";
    EXPECT_EQ(other.after, 0u);
  }
}

// A frame's format told from a white picture's middle row: YUV pairs
// 255 128 255 128, or RGB words 7F FF.
std::optional<DWORD> WhiteFormat(const std::vector<BYTE>& frame, Size size) {
  const BYTE* row =
      frame.data() + std::size_t{size.height / 2} * size.width * 2 + size.width / 2 * 2 / 4 * 4;
  if (row[0] == 255 && row[1] == 128 && row[2] == 255 && row[3] == 128) {
    return CAMERA_FORMAT_YUV;
  }
  if (row[0] == 0x7F && row[1] == 0xFF && row[2] == 0x7F && row[3] == 0xFF) {
    return CAMERA_FORMAT_RGB;
  }
  return std::nullopt;
}

TEST_F(GstCameraTest, EveryReadAfterAnApplyHasTheNewSizeAndFormat) {
  Start("videotestsrc pattern=white ! video/x-raw,width=320,height=240,framerate=120/1");
  // Up and down every size, switching format at each; the reads follow at once.
  std::vector<Size> steps(std::begin(TOOL_SIZES), std::end(TOOL_SIZES));
  steps.insert(steps.end(), std::rbegin(TOOL_SIZES), std::rend(TOOL_SIZES));
  DWORD format = CAMERA_FORMAT_RGB;
  for (const Size size : steps) {
    format = format == CAMERA_FORMAT_RGB ? CAMERA_FORMAT_YUV : CAMERA_FORMAT_RGB;
    SCOPED_TRACE(Name(size, format));
    for (int read = 0; read < 2; ++read) {
      EXPECT_EQ(WhiteFormat(FrameAt(size, format), size), format);
    }
  }
}

TEST_F(GstCameraTest, VideoFilePlaysToItsEndAndLoops) {
  // Half a second of MJPEG in Matroska, read for three times as long.
  const std::string clip =
      MakeFile("clip.mkv",
               "videotestsrc num-buffers=15 pattern=white ! "
               "video/x-raw,width=160,height=120,framerate=30/1 ! jpegenc ! matroskamux");
  NoticeLog notices;
  std::string error;
  ASSERT_TRUE(ActivateFileCamera(clip, &error)) << error;
  camera = cameratest::OpenCamera();
  ASSERT_NE(camera, INVALID_HANDLE_VALUE);
  cameratest::Configure(camera, {160, 120}, CAMERA_FORMAT_YUV);
  GuardedBuffer output(Size{160, 120}.FrameBytes());
  int reads = 0;
  int empty = 0;
  for (const auto until = std::chrono::steady_clock::now() + 1500ms;
       std::chrono::steady_clock::now() < until;) {
    ++reads;
    empty += ReadFrame(camera, output).bytesReturned == 0;
  }
  EXPECT_GE(reads, 30) << "about 30 frames a second";
  EXPECT_EQ(empty, 0) << "each read past the end found the clip again";
  EXPECT_TRUE(notices.Lines().empty()) << notices.Lines().front();
}

TEST_F(GstCameraTest, SourcesThatCannotStartAreOneLineInGStreamersWords) {
  const std::string missing = folder + "missing.mkv";
  const std::string text = folder + "notes.txt";
  {
    std::ofstream(text) << "not a video\n";
    made.push_back(text);
  }
  const int closedPort = FreeLoopbackPort(SOCK_STREAM);
  enum Kind { Gst, File, V4l2 };
  struct Case {
    Kind kind;
    std::string given;
    std::string words;  // part of the line
  };
  const Case cases[] = {
      {Gst, "nosuchelement", "no element \"nosuchelement\""},
      {Gst, "videotestsrc !", "syntax error"},
      {Gst, "videotestsrc ! nosuchfilter", "no element \"nosuchfilter\""},
      {Gst, "filesrc location=" + missing, missing},
      {Gst, "filesrc location=" + text, "Could not determine type of stream"},
      {Gst, "videotestsrc ! audio/x-raw", "can't handle caps audio/x-raw"},
      {Gst, "videotestsrc name=csi-camera-own-sink", "are the camera's own; choose another name"},
      // A sink at the end, by kind or by its own name; a filter that does
      // not fit is GStreamer's words.
      {Gst, "videotestsrc ! fakesink", "ends in a sink (fakesink), but the viewer adds its own"},
      {Gst, "fakesink", "ends in a sink (fakesink), but the viewer adds its own"},
      {Gst, "videotestsrc ! queue ! fakesink name=mine", "ends in a sink (mine)"},
      {Gst, "videotestsrc ! audioconvert", "could not link videotestsrc"},
      {Gst, "rtspsrc location=rtsp://127.0.0.1:" + std::to_string(closedPort) + "/x",
       "Could not open resource"},
      {File, missing, "file camera: cannot read '" + missing + "': No such file or directory"},
      {File, folder, "Is a directory"},
      {File, text,
       "Could not determine type of stream; for a file of raw YUV 4:2:2 frames use "
       "--camera=raw:" +
           text + ":WxH"},
      {V4l2, folder + "video9", folder + "video9"},
      {V4l2, "/dev/null", "/dev/null"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.given);
    std::string error;
    const bool started = each.kind == Gst    ? ActivateGstCamera(each.given, &error)
                         : each.kind == File ? ActivateFileCamera(each.given, &error)
                                             : ActivateV4l2Camera(each.given, &error);
    EXPECT_FALSE(started);
    EXPECT_NE(error.find(each.words), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    EXPECT_EQ(cameratest::OpenCamera(), INVALID_HANDLE_VALUE) << "nothing answers as the camera";
  }
}

TEST_F(GstCameraTest, SourceThatDoesNotStartInTimeIsAnError) {
  // A TCP peer on 127.0.0.1 that accepts (the backlog does) and never
  // sends: decodebin waits for bytes to tell the type, so nothing prerolls.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  // The same for a live RTSP source whose connection never completes: it
  // reports its progress, and what it was doing is said.
  const std::string descriptions[] = {"tcpclientsrc host=127.0.0.1 port=" + port,
                                      "rtspsrc location=rtsp://127.0.0.1:" + port + "/x"};
  const std::string lines[] = {"", " (rtspsrc"};
  for (int each = 0; each < 2; ++each) {
    SCOPED_TRACE(descriptions[each]);
    std::string error;
    EXPECT_FALSE(ActivateGstCamera(descriptions[each], &error));
    EXPECT_EQ(error.rfind("gst camera: cannot start '" + descriptions[each] +
                              "': the source did not start within " +
                              std::to_string(GST_CAMERA_START_SECONDS) + " s" + lines[each],
                          0),
              0u)
        << error;
    EXPECT_EQ(cameratest::OpenCamera(), INVALID_HANDLE_VALUE);
  }
  ::close(listener);
}

TEST_F(GstCameraTest, SourceWhoseOpenNeverReturnsIsAnErrorInTime) {
  // filesrc opens a FIFO with a blocking open, which returns only once a
  // writer comes: inside GStreamer's state change, where nothing can end it.
  const std::string fifo = MakeFifo("frames.fifo");
  const std::string description = "filesrc location=" + fifo;
  std::string error;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(ActivateGstCamera(description, &error));
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::seconds(GST_CAMERA_START_SECONDS) + 2s);
  EXPECT_EQ(error,
            "gst camera: cannot start '" + description + "': the source did not start within " +
                std::to_string(GST_CAMERA_START_SECONDS) + " s (it has not finished opening)");
  EXPECT_EQ(cameratest::OpenCamera(), INVALID_HANDLE_VALUE);
  ExpectOpenWaitingOn(fifo);
}

// Whether a thread of this process is inside openat, as the camera's source
// is while it waits for a FIFO's writer.
bool SomeThreadIsOpening() {
  const std::string opening = std::to_string(SYS_openat) + " ";
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string call;
    std::getline(std::ifstream(task.path() / "syscall"), call);
    if (call.rfind(opening, 0) == 0) {
      return true;
    }
  }
  return false;
}

TEST_F(GstCameraTest, StreamWhoseReopenNeverReturnsStillCloses) {
  // Frames through a FIFO until its writer goes: the end of stream is a
  // lost stream, and the restart's open waits for a writer that never comes.
  const std::string fifo = MakeFifo("frames.fifo");
  constexpr Size SOURCE{88, 72};
  auto writer = std::async(std::launch::async, [&] {
    // filesrc opens the FIFO twice as it starts (a look, then for good), so
    // a write can come between the two, with no reader: EPIPE, tried again.
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
    int fd = -1;
    // Without O_NONBLOCK the open would wait for ever should no reader come.
    tooltest::WaitUntil([&] { return (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; },
                        10000);
    if (fd < 0) {
      return false;
    }
    ::fcntl(fd, F_SETFL, 0);
    const std::vector<char> frames(SOURCE.FrameBytes() * 10, 0x40);
    std::size_t sent = 0;
    const bool written = tooltest::WaitUntil(
        [&] {
          const ssize_t count = ::write(fd, frames.data() + sent, frames.size() - sent);
          sent += count > 0 ? static_cast<std::size_t>(count) : 0;
          return sent == frames.size();
        },
        10000);
    ::close(fd);
    return written;
  });
  NoticeLog notices;
  Start("filesrc location=" + fifo +
        " ! rawvideoparse format=yuy2 width=88 height=72 framerate=30/1");
  EXPECT_TRUE(writer.get());
  ASSERT_TRUE(notices.WaitFor("gst camera: stream lost: end of stream", 5s));
  ASSERT_TRUE(tooltest::WaitUntil(SomeThreadIsOpening, 5000)) << "the restart opens the FIFO";

  const auto closing = std::chrono::steady_clock::now();
  CloseHandle(camera);
  camera = INVALID_HANDLE_VALUE;
  DeactivateCamera();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 1s);
  ExpectOpenWaitingOn(fifo);
}

TEST_F(GstCameraTest, SourceThatNeverDeliversNeverHoldsARead) {
  const int port = FreeLoopbackPort(SOCK_DGRAM);
  Start("udpsrc address=127.0.0.1 port=" + std::to_string(port) +
        " caps=\"application/x-rtp,media=video,encoding-name=JPEG,payload=26,clock-rate=90000\""
        " ! rtpjpegdepay ! jpegdec");
  // Each read, also after a size change, comes back empty; the bound is
  // the one-second wait with room for a loaded machine.
  for (const Size size : {Size{1280, 1024}, Size{640, 480}, Size{88, 72}}) {
    SCOPED_TRACE(Name(size, 0));
    cameratest::Configure(camera, size, CAMERA_FORMAT_YUV);
    GuardedBuffer output(size.FrameBytes());
    auto read = std::async(std::launch::async, [&] { return ReadFrame(camera, output); });
    ASSERT_EQ(read.wait_for(5s), std::future_status::ready) << "a read waited on the source";
    const ReadResult result = read.get();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.bytesReturned, 0u);
    EXPECT_TRUE(output.UntouchedFrom(0));
  }
}

TEST(GstStreamStall, LimitIsTwoSecondsOrTwoAndAHalfFrameTimes) {
  struct Case {
    int numerator;
    int denominator;
    std::chrono::milliseconds limit;
  };
  const Case cases[] = {
      {30, 1, 2000ms},   {1, 1, 2500ms}, {1, 3, 7500ms},  {2, 5, 6250ms},
      {0, 1, 2000ms},    {1, 0, 2000ms}, {-1, 3, 2000ms}, {1, 2147483647, 3600000ms},
      {1000, 1, 2000ms}, {4, 5, 3125ms},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(std::to_string(each.numerator) + "/" + std::to_string(each.denominator));
    EXPECT_EQ(gst_camera::StreamStallLimit(each.numerator, each.denominator), each.limit);
  }
}

// A source slower than one frame in two seconds delivers its second frame
// without ever being declared lost (the check waits for that frame only).
TEST_F(GstCameraTest, SlowSourceIsNotLostBetweenItsFrames) {
  NoticeLog notices;
  Start("videotestsrc pattern=white ! video/x-raw,width=160,height=120,framerate=1/3");
  cameratest::Configure(camera, {160, 120}, CAMERA_FORMAT_YUV);
  GuardedBuffer output(Size{160, 120}.FrameBytes());
  int delivered = 0;
  for (const auto until = std::chrono::steady_clock::now() + 6s;
       delivered < 2 && std::chrono::steady_clock::now() < until;) {
    delivered += ReadFrame(camera, output).bytesReturned != 0;
  }
  EXPECT_EQ(delivered, 2) << "the second frame, 3 s after the first";
  const std::vector<std::string> lines = notices.Lines();
  EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST_F(GstCameraTest, TenThousandFramesKeepMemoryFlat) {
  // Small and fast, so the run takes seconds.
  Start("videotestsrc pattern=ball ! video/x-raw,width=88,height=72,framerate=5000/1");
  cameratest::Configure(camera, {88, 72}, CAMERA_FORMAT_YUV);
  GuardedBuffer output(Size{88, 72}.FrameBytes());
  const auto readFrames = [&](int count) {
    int empty = 0;
    for (int frame = 0; frame < count; ++frame) {
      empty += ReadFrame(camera, output).bytesReturned == 0;
    }
    return empty;
  };
  EXPECT_EQ(readFrames(1000), 0);
  const std::size_t settled = cameratest::ResidentBytes();
  EXPECT_EQ(readFrames(9000), 0);
  const std::size_t after = cameratest::ResidentBytes();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers keep freed blocks back on purpose; resident memory says
  // nothing about leaks there (LeakSanitizer does).
  (void)settled;
  (void)after;
#else
  EXPECT_LT(after, settled + (std::size_t{2} << 20)) << settled << " -> " << after << " bytes";
#endif
}

}  // namespace
}  // namespace gsttest
