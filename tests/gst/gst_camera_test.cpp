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
#include <optional>

#include "gst_camera/gst_file_elements.h"
#include "gst_camera/gst_stream.h"
#include "gst_camera/gst_stream_watch.h"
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
      // A source free to choose makes YUY2; this one is held to BGRx, as a
      // screen grab is. Its colour sweep is of R, G and B only in RGB.
      {"videotestsrc pattern=colors ! video/x-raw,format=BGRx,width=400,height=320",
       "videotestsrc pattern=colors ! video/x-raw,format=BGRx,width=400,height=320", 18},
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

// A source that can make every size is asked for each as it is applied: the
// first read after a step is the source's own picture in that mode, not the
// mode before scaled (with borders, about 15 dB; measured: identical), for a source that is
// pulled on each read and for a live one.
TEST_F(GstCameraTest, FirstReadAfterEachSizeStepIsTheSourceInThatMode) {
  std::vector<Size> steps(std::begin(TOOL_SIZES), std::end(TOOL_SIZES));
  steps.insert(steps.end(), std::rbegin(TOOL_SIZES) + 1, std::rend(TOOL_SIZES));
  for (const char* live : {"false", "true"}) {
    SCOPED_TRACE(std::string("is-live=") + live);
    Start(std::string("videotestsrc pattern=pinwheel is-live=") + live);
    for (const Size size : steps) {
      SCOPED_TRACE(Name(size, CAMERA_FORMAT_YUV));
      std::string error;
      const std::optional<RgbPicture> reference =
          GstRenderRgb("videotestsrc pattern=pinwheel", size, error);
      ASSERT_TRUE(reference) << error;
      const RgbPicture got = RgbFromCameraYuv(FrameAt(size, CAMERA_FORMAT_YUV), size);
      EXPECT_GE(Psnr(got, *reference), 50.0);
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
                              std::to_string(STREAM_START_SECONDS) + " s" + lines[each],
                          0),
              0u)
        << error;
    EXPECT_EQ(cameratest::OpenCamera(), INVALID_HANDLE_VALUE);
  }
  ::close(listener);
}

// A TCP listener on 127.0.0.1 whose accept queue is full: a connect to it
// waits for the kernel's retries, minutes, inside tcpclientsrc's state
// change, where nothing can end it. Closing the listener ends that connect.
class FullListener {
 public:
  FullListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 0), 0);
    EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  ~FullListener() {
    ::close(listener_);
    for (const int each : fillers_) {
      ::close(each);
    }
  }
  int Port() const { return port_; }
  int Listener() const { return listener_; }
  // Whether a connect waits that is not one of Fill's.
  bool SomeoneWaits() const { return Waiting() > filled_; }
  // Connections nobody accepts, until the queue holds no more.
  void Fill() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    for (int each = 0; each < 4; ++each) {
      const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
      fillers_.push_back(filler);
    }
    tooltest::WaitUntil([&] { return Waiting() >= 1; }, 5000);
    filled_ = Waiting();
  }

 private:
  // Connections to the port still in SYN_SENT (/proc/net/tcp: remote
  // address in hex, state 02).
  int Waiting() const {
    char remote[16];
    std::snprintf(remote, sizeof remote, "0100007F:%04X", port_);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    int count = 0;
    while (std::getline(table, line)) {
      count += line.find(std::string(remote) + " 02 ") != std::string::npos;
    }
    return count;
  }

  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
  int filled_ = 0;
};

// Whether a thread of this process is inside the system call, as the
// camera's source is while its connect waits.
bool SomeThreadIsIn(long call) {
  const std::string calling = std::to_string(call) + " ";
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string now;
    std::getline(std::ifstream(task.path() / "syscall"), now);
    if (now.rfind(calling, 0) == 0) {
      return true;
    }
  }
  return false;
}

TEST_F(GstCameraTest, SourceWhoseOpenNeverReturnsIsAnErrorInTime) {
  FullListener peer;
  peer.Fill();
  const std::string description = "tcpclientsrc host=127.0.0.1 port=" + std::to_string(peer.Port());
  std::string error;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(ActivateGstCamera(description, &error));
  // The give-up is timed on the driver's clock; the slack is for a machine
  // whose every core is busy, and still tells it from a wait without end.
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::seconds(STREAM_START_SECONDS) + 15s);
  EXPECT_EQ(error, "gst camera: cannot start '" + description +
                       "': the source did not start within " +
                       std::to_string(STREAM_START_SECONDS) + " s (it has not finished opening)");
  EXPECT_EQ(cameratest::OpenCamera(), INVALID_HANDLE_VALUE);
  EXPECT_TRUE(peer.SomeoneWaits()) << "the change given up on is still connecting";
}

// File elements given a FIFO or a device are refused at once, before any
// open, by the rule of the file: and raw: cameras; other paths are left to
// the element's own words.
TEST_F(GstCameraTest, FileElementsTakeRegularFilesOnly) {
  const std::string fifo = MakeFifo("frames.fifo");
  const std::string numbered = MakeFifo("frame7.fifo");
  const std::string kindFifo = "' is not a regular file (a FIFO); a file element reads regular";
  struct Case {
    std::string description;
    std::string words;
  };
  const Case cases[] = {
      {"filesrc location=" + fifo, "filesrc0: '" + fifo + kindFifo},
      {"multifilesrc location=" + fifo, "multifilesrc0: '" + fifo + kindFifo},
      // Any index may come, so every file the pattern makes is looked at.
      {"multifilesrc location=" + folder + "frame%d.fifo", "'" + numbered + kindFifo},
      {"filesrc name=mine location=/dev/zero ! rawvideoparse",
       "mine: '/dev/zero' is not a regular file (a character device)"},
      {"multifilesrc location=/dev/null", "is not a regular file (a character device)"},
      {"videotestsrc ! queue ! identity", ""},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.description);
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    const bool activated = ActivateGstCamera(each.description, &error);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << "refused at once";
    if (each.words.empty()) {
      EXPECT_TRUE(activated) << error;
      DeactivateCamera();
      continue;
    }
    EXPECT_FALSE(activated);
    EXPECT_EQ(error.rfind("gst camera: cannot start '" + each.description + "': ", 0), 0u) << error;
    EXPECT_NE(error.find(each.words), std::string::npos) << error;
  }
  EXPECT_FALSE(SomeThreadIsIn(SYS_openat)) << "nothing waits on a FIFO";
}

TEST(GstFileElements, PatternMakesTheFilesOfEveryIndex) {
  struct Case {
    std::string pattern;
    std::string path;
    bool makes;
  };
  const Case cases[] = {
      {"plain.fifo", "plain.fifo", true},
      {"plain.fifo", "plain.fif", false},
      {"d/f%d.jpg", "d/f7.jpg", true},
      {"d/f%05d.jpg", "d/f00042.jpg", true},
      {"f%3d", "f  5", true},
      {"f%d.jpg", "f.jpg", false},
      {"f%d.jpg", "fx.jpg", false},
      {"f%d.jpg", "f7.jpgx", false},
      {"f%d-%d", "f1-1", false},
      {"f%s", "fa", false},
      {"f%", "f", false},
      {"d%d/f", "d1/f", false},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.pattern + " " + each.path);
    EXPECT_EQ(gst_camera::FileElementsPatternMakes(each.pattern, each.path), each.makes);
  }
}

TEST_F(GstCameraTest, StreamWhoseReopenNeverReturnsStillCloses) {
  // Frames over TCP until the sender closes: the end of stream is a lost
  // stream, and the restart's connect waits on a queue that is full by then.
  FullListener peer;
  constexpr Size SOURCE{88, 72};
  auto sender = std::async(std::launch::async, [&] {
    const int connection = ::accept(peer.Listener(), nullptr, nullptr);
    if (connection < 0) {
      return false;
    }
    const std::vector<char> frames(SOURCE.FrameBytes() * 10, 0x40);
    const bool sent = ::send(connection, frames.data(), frames.size(), MSG_NOSIGNAL) ==
                      static_cast<ssize_t>(frames.size());
    ::close(connection);
    peer.Fill();
    return sent;
  });
  NoticeLog notices;
  Start("tcpclientsrc host=127.0.0.1 port=" + std::to_string(peer.Port()) +
        " ! rawvideoparse format=yuy2 width=88 height=72 framerate=30/1");
  // The source is not live: it takes the sender's bytes, and comes to
  // their end, only as fast as frames are read.
  GuardedBuffer output(Size{1280, 1024}.FrameBytes());
  ASSERT_TRUE(tooltest::WaitUntil(
      [&] {
        ReadFrame(camera, output);
        return notices.WaitFor("gst camera: stream lost: end of stream", 0ms);
      },
      10000));
  EXPECT_TRUE(sender.get());
  ASSERT_TRUE(tooltest::WaitUntil([&] { return peer.SomeoneWaits(); }, 5000))
      << "the restart connects";

  const auto closing = std::chrono::steady_clock::now();
  CloseHandle(camera);
  camera = INVALID_HANDLE_VALUE;
  DeactivateCamera();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 1s);
  EXPECT_TRUE(peer.SomeoneWaits()) << "the change given up on is still connecting";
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

// Files that hold no picture GStreamer can decode: each container cut
// inside its first pictures, and one made of no frame at all. Each is a
// start-up error naming the file: never a loop of ends and seeks that
// spins a core, never a run that shows only the fill.
TEST_F(GstCameraTest, FilesWithNoDecodablePictureAreStartUpErrors) {
  const std::string frames =
      "videotestsrc num-buffers=30 ! video/x-raw,width=160,height=120,framerate=30/1";
  struct Case {
    std::string name;
    std::string pipeline;
    off_t cutTo;  // 0: as made
  };
  const Case cases[] = {
      {"cut.mkv", frames + " ! jpegenc ! matroskamux", 4529},
      {"cut.mp4", frames + " ! jpegenc ! qtmux", 4529},
      {"cut.webm", frames + " ! vp8enc ! webmmux", 400},
      {"cut.ogg", frames + " ! theoraenc ! oggmux", 3000},
      {"headers.ogg", frames + " ! theoraenc ! oggmux", 200},
      {"empty.mkv",
       "videotestsrc num-buffers=0 ! video/x-raw,width=160,height=120,framerate=30/1 ! jpegenc ! "
       "matroskamux",
       0},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    const std::string path = MakeFile(each.name, each.pipeline);
    if (each.cutTo > 0) {
      ASSERT_EQ(::truncate(path.c_str(), each.cutTo), 0);
    }
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(ActivateFileCamera(path, &error));
    // Mostly at once; decodebin now and then drops the error of a demuxer it
    // gives up on, and the start-up bound says it instead.
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::seconds(STREAM_START_SECONDS) + 2s)
        << error;
    EXPECT_EQ(error.rfind("gst camera: cannot start 'filesrc location=" + path + "': ", 0), 0u)
        << error;
    EXPECT_EQ(cameratest::OpenCamera(), INVALID_HANDLE_VALUE);
  }
}

// Sources that start and never give a picture the camera can show: one
// that makes no frame is an error at once; a live one is lost once, in
// its own words, and then retried once a second without a further line.
TEST_F(GstCameraTest, SourcesWithNoUsablePictureSaySoOnce) {
  struct StartCase {
    std::string description;
    std::string words;
  };
  const StartCase atStart[] = {
      {"videotestsrc num-buffers=0", "the source ended before its first picture"},
      {"videotestsrc is-live=true num-buffers=0", "the source ended before its first picture"},
      {"videotestsrc ! video/x-raw,width=1,height=1",
       "the source gives pictures of 1x1 YUY2, too small to show: 2x1 at least"},
  };
  for (const StartCase& each : atStart) {
    SCOPED_TRACE(each.description);
    std::string error;
    EXPECT_FALSE(ActivateGstCamera(each.description, &error));
    EXPECT_NE(error.find(each.words), std::string::npos) << error;
  }
  struct LiveCase {
    std::string description;
    std::string line;
  };
  const std::string lost = "gst camera: stream lost: no picture for 2 s since it started";
  const std::string again = "; restarting it once a second";
  const LiveCase live[] = {
      {"videotestsrc is-live=true ! video/x-raw,width=1,height=1",
       lost + " (pictures of 1x1 YUY2, too small to show: 2x1 at least)" + again},
      {"videotestsrc is-live=true ! identity drop-probability=1.0", lost + again},
  };
  for (const LiveCase& each : live) {
    SCOPED_TRACE(each.description);
    NoticeLog notices;
    Start(each.description);
    ASSERT_TRUE(notices.WaitFor("stream lost", 5s));
    // Two more reads, each waiting its second: the retries say nothing.
    cameratest::Configure(camera, {160, 120}, CAMERA_FORMAT_YUV);
    GuardedBuffer output(Size{160, 120}.FrameBytes());
    EXPECT_EQ(ReadFrame(camera, output).bytesReturned, 0u);
    EXPECT_EQ(ReadFrame(camera, output).bytesReturned, 0u);
    EXPECT_EQ(notices.Lines(), std::vector<std::string>{each.line});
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
