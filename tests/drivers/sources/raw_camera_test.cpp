// The raw camera: the file's bytes as an endless loop across reads and size
// changes, sized files of whole frames fitted to the frame size, and
// activation errors that name the file and the cause, never waiting on it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <string>

#include "camera_test_support.h"

namespace cameratest {
namespace {

// Gives each test a scratch folder and no active camera. Tests put their files in `folder` and
// list them in `written`, which TearDown uses to empty the folder again.
class RawCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    DeactivateCamera();
    // The process id keeps test processes that run side by side out of each other's files. The
    // trailing slash matters, as tests build paths by plain `folder + name`.
    folder = ::testing::TempDir() + "raw_camera_" + std::to_string(::getpid()) + "/";
    ::mkdir(folder.c_str(), 0700);
  }
  void TearDown() override {
    // The camera goes first, so that its file is no longer being played when it is removed.
    DeactivateCamera();
    platform::ResetPlatform();
    // rmdir removes only an empty folder, so a test that creates a file without WriteFile has to
    // add the path to `written` itself. A path listed twice does no harm: the second remove fails
    // and its result is ignored.
    for (const std::string& path : written) {
      std::remove(path.c_str());
    }
    ::rmdir(folder.c_str());
  }

  // Creates the file or replaces what it held, and returns its full path. The stream closes on
  // return, so the bytes are flushed before a caller activates the camera on that path.
  std::string WriteFile(const std::string& name, const std::vector<BYTE>& bytes) {
    const std::string path = folder + name;
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    written.push_back(path);
    return path;
  }

  static std::vector<BYTE> Numbered(std::size_t count) {
    std::vector<BYTE> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
      // 13 is odd, so i * 13 takes all 256 byte values before it repeats, and i / 256 shifts each
      // further run by one: byte 0 is 0, byte 256 is 1. The pattern repeats only after 65536
      // bytes, so a stream that is off by one run of 256 still shows.
      bytes[i] = static_cast<BYTE>(i * 13 + i / 256);
    }
    return bytes;
  }

  std::string folder;
  std::vector<std::string> written;
};

TEST_F(RawCameraTest, ReadsLoopOverTheFile) {
  const Size small{88, 72};
  // Shorter than one frame, longer than one frame, and a whole number of frames.
  const std::size_t fileSizes[] = {5001, small.FrameBytes() + 999, small.FrameBytes() * 2};
  // A frame of 88x72 is 12672 bytes. With the 5001-byte file the first frame takes the file twice
  // and 2670 bytes more, so the second frame has to start at byte 2670.
  for (const std::size_t fileSize : fileSizes) {
    SCOPED_TRACE(fileSize);
    const std::vector<BYTE> bytes = Numbered(fileSize);
    std::string error;
    ASSERT_TRUE(ActivateRawCamera(WriteFile("loop.raw", bytes), &error)) << error;
    const HANDLE camera = OpenCamera();
    ASSERT_NE(camera, INVALID_HANDLE_VALUE);
    Configure(camera, small, CAMERA_FORMAT_YUV);

    std::size_t streamed = 0;
    // The ASSERTs inside return from the lambda only, not from the test. `streamed` counts the
    // bytes delivered since activation and moves on only after a frame has matched.
    const auto expectNextFrame = [&](Size size) {
      GuardedBuffer output(size.FrameBytes());
      const ReadResult read = ReadFrame(camera, output);
      ASSERT_TRUE(read.ok);
      ASSERT_EQ(read.bytesReturned, size.FrameBytes());
      ASSERT_TRUE(output.GuardIntact());
      const std::vector<BYTE> frame = output.Contents(size.FrameBytes());
      for (std::size_t i = 0; i < frame.size(); ++i) {
        ASSERT_EQ(frame[i], bytes[(streamed + i) % bytes.size()]) << "frame byte " << i;
      }
      streamed += size.FrameBytes();
    };
    for (int frame = 0; frame < 3; ++frame) {
      expectNextFrame(small);
    }
    // A new size carries on where the stream was; the format leaves bytes as they are.
    Configure(camera, {160, 120}, CAMERA_FORMAT_RGB);
    // The three small frames took 38016 bytes. In the file of two whole frames that is byte 12672,
    // the middle, so a stream that started over at the size change would not match.
    expectNextFrame({160, 120});
    EXPECT_TRUE(CloseHandle(camera));
  }
}

TEST_F(RawCameraTest, ActivationErrorsNameTheFileAndTheCause) {
  const std::string empty = WriteFile("empty.raw", {});
  const std::string missing = folder + "missing.raw";
  struct Case {
    std::string path;
    // The text after the path in the message. Apart from the empty file, it is the system's own
    // wording for the errno.
    std::string cause;
  };
  std::vector<Case> cases = {
      {missing, "No such file or directory"},
      {empty, "the file is empty"},
      {folder, "Is a directory"},
  };
  // Mode 0 does not stop root from reading, so as root this case would activate and fail the test.
  if (::geteuid() != 0) {  // root reads whatever the mode says
    const std::string locked = WriteFile("locked.raw", {1, 2, 3, 4});
    ::chmod(locked.c_str(), 0);
    cases.push_back({locked, "Permission denied"});
  }
  for (const Case& each : cases) {
    SCOPED_TRACE(each.path);
    std::string error;
    EXPECT_FALSE(ActivateRawCamera(each.path, &error));
    EXPECT_EQ(error, "raw camera: cannot read '" + each.path + "': " + each.cause);
    // A failed activation must leave no camera behind. GetLastError is read straight after this
    // open, before another call can change it.
    EXPECT_EQ(OpenCamera(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << "nothing answers as the camera";
  }
}

TEST_F(RawCameraTest, FifosAndDevicesAreRefusedAtOnce) {
  const std::string fifo = folder + "frames.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  written.push_back(fifo);
  struct Case {
    std::string path;
    // The initializers give path, width, height, frames per second and limited range in that
    // order. With the path alone the file plays as a plain loop of bytes, without a frame size of
    // its own.
    RawCameraOptions options;
    std::string cause;
  };
  // The FIFO is tried both as a plain loop and as a sized file, so neither way of activating may
  // block on it.
  const Case cases[] = {
      {fifo, {fifo}, "not a regular file (a FIFO)"},
      {fifo, {fifo, 64, 48, 0, false}, "not a regular file (a FIFO)"},
      {"/dev/null", {"/dev/null"}, "not a regular file (a character device)"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.path);
    std::string error;
    // A FIFO with no writer blocks a plain open: bound the wait, and on
    // failure open the writing end so the activation can come back.
    auto activation =
        std::async(std::launch::async, [&] { return ActivateRawCamera(each.options, &error); });
    if (activation.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // O_NONBLOCK keeps this open from waiting in its turn if nobody has the reading end open.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      // The task writes to `error` on this stack frame, so it must be over before the test
      // returns. The future's destructor would wait for it as well, and without the writer above
      // that could hang for good.
      activation.wait();
      if (writer >= 0) {
        ::close(writer);
      }
      FAIL() << "activation waited on " << each.path;
    }
    // get() also makes the task's write to `error` visible here, so the message is compared only
    // after it.
    EXPECT_FALSE(activation.get());
    EXPECT_EQ(error, "raw camera: cannot read '" + each.path + "': " + each.cause);
    EXPECT_EQ(OpenCamera(), INVALID_HANDLE_VALUE);
  }
}

TEST_F(RawCameraTest, HugeFileCostsNoMemoryWhilePlaying) {
  // 10 GiB of holes: 4096 frames of 1280x1024, costing no disk.
  const std::string huge = folder + "huge.raw";
  const int file = ::open(huge.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  written.push_back(huge);
  // The shift is done in off_t, since 10 << 30 does not fit in an int.
  const off_t size = off_t{10} << 30;
  // Growing an empty file this way allocates no data blocks, and the holes read as zeros.
  ASSERT_EQ(::ftruncate(file, size), 0);
  ::close(file);

  for (const RawCameraOptions& options :
       {RawCameraOptions{huge}, RawCameraOptions{huge, 1280, 1024, 0, false}}) {
    SCOPED_TRACE(options.width);
    // Measured before activation, so that whatever activating costs counts against the limit too.
    const std::size_t before = cameratest::ResidentBytes();
    std::string error;
    ASSERT_TRUE(ActivateRawCamera(options, &error)) << error;
    const HANDLE camera = OpenCamera();
    ASSERT_NE(camera, INVALID_HANDLE_VALUE);
    // No Configure here: the camera is read at the size it has when opened, 2621440 bytes a frame.
    GuardedBuffer output(OPEN_SIZE.FrameBytes());
    // 300 frames read (750 MiB of the file) cost about one frame's buffer.
    for (int frame = 0; frame < 300; ++frame) {
      const ReadResult read = ReadFrame(camera, output);
      ASSERT_TRUE(read.ok);
      ASSERT_EQ(read.bytesReturned, OPEN_SIZE.FrameBytes());
    }
    EXPECT_EQ(output.Contents(16), std::vector<BYTE>(16, 0)) << "a hole reads as zeros";
    // Checked while the camera is still open. If the 750 MiB read stayed resident, the 64 MiB
    // allowance would be far exceeded.
    EXPECT_LT(cameratest::ResidentBytes(), before + (std::size_t{64} << 20));
    EXPECT_TRUE(CloseHandle(camera));
    DeactivateCamera();
  }
}

// The file cut short while it plays: no crash, the reads past what is left
// deliver nothing (TRUE, 0 bytes, the buffer untouched), those within it
// their frame as before, and one line says so.
TEST_F(RawCameraTest, FileThatShrinksWhilePlayingDeliversNothingPastItsEnd) {
  const Size size{88, 72};
  // Four frames of 12672 bytes. The numbered pattern differs from frame to frame, so the
  // comparison below can tell frame 0 from the others.
  const std::vector<BYTE> bytes = Numbered(size.FrameBytes() * 4);
  struct Case {
    RawCameraOptions options;
    off_t shrunkTo;
  };
  const std::string path = WriteFile("shrinks.raw", bytes);
  const Case cases[] = {
      {RawCameraOptions{path}, 0},
      {RawCameraOptions{path, size.width, size.height, 0, false}, 0},
      {RawCameraOptions{path, size.width, size.height, 0, false},
       static_cast<off_t>(size.FrameBytes())},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(std::to_string(each.options.width) + " cut to " + std::to_string(each.shrunkTo));
    // The case before cut the file short, so each case starts by writing it whole again.
    WriteFile("shrinks.raw", bytes);
    std::string error;
    ASSERT_TRUE(ActivateRawCamera(each.options, &error)) << error;
    const HANDLE camera = OpenCamera();
    ASSERT_NE(camera, INVALID_HANDLE_VALUE);
    Configure(camera, size, CAMERA_FORMAT_YUV);
    GuardedBuffer output(size.FrameBytes());
    // Takes frame 0 while the file is whole. For a sized file the eight reads below then ask for
    // frames 1, 2, 3, 0, 1, 2, 3, 0.
    ASSERT_EQ(ReadFrame(camera, output).bytesReturned, size.FrameBytes());
    ASSERT_EQ(::truncate(path.c_str(), each.shrunkTo), 0);

    ::testing::internal::CaptureStderr();
    std::size_t delivered = 0;
    for (int read = 0; read < 8; ++read) {
      GuardedBuffer next(size.FrameBytes());
      const ReadResult result = ReadFrame(camera, next);
      EXPECT_TRUE(result.ok);
      if (result.bytesReturned == 0) {
        EXPECT_TRUE(next.UntouchedFrom(0)) << "a read that delivered nothing wrote";
        continue;
      }
      ASSERT_EQ(result.bytesReturned, size.FrameBytes());
      EXPECT_EQ(next.Contents(size.FrameBytes()),
                std::vector<BYTE>(bytes.begin(),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(size.FrameBytes())))
          << "only the frame left is delivered";
      ++delivered;
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    // With one frame left only the two turns of frame 0 deliver; with nothing left no read does.
    EXPECT_EQ(delivered, each.shrunkTo == 0 ? 0u : 2u) << "frame 0 of four comes round twice";
    // Six or eight reads come up empty, yet the message must be printed once and not for each of
    // them.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("raw camera: cannot read '" + path + "' while playing"), std::string::npos)
        << said;
    EXPECT_TRUE(CloseHandle(camera));
    DeactivateCamera();
  }
}

// A frame of W x H pixel pairs whose Y rises along each row and whose
// chroma marks the frame number, so each delivered frame can be told apart.
std::vector<BYTE> NumberedFrames(Size size, int frames) {
  std::vector<BYTE> bytes;
  for (int frame = 0; frame < frames; ++frame) {
    for (std::uint32_t y = 0; y < size.height; ++y) {
      // Each step writes one pair of pixels as Y, U, Y, V, so the width has to be even.
      for (std::uint32_t x = 0; x < size.width; x += 2) {
        bytes.push_back(static_cast<BYTE>(x * 255 / size.width));
        // U is 40, 90, 140 and V 200, 150, 100 for frames 0, 1 and 2. Up to five frames stay
        // within a byte.
        bytes.push_back(static_cast<BYTE>(40 + frame * 50));
        bytes.push_back(static_cast<BYTE>((x + 1) * 255 / size.width));
        bytes.push_back(static_cast<BYTE>(200 - frame * 50));
      }
    }
  }
  return bytes;
}

TEST_F(RawCameraTest, SizedFileDeliversItsFramesInTurnAsTheyStand) {
  const Size own{160, 120};
  const std::vector<BYTE> bytes = NumberedFrames(own, 3);
  std::string error;
  ASSERT_TRUE(ActivateRawCamera(
      RawCameraOptions{WriteFile("three.raw", bytes), own.width, own.height, 0, false}, &error))
      << error;
  const HANDLE camera = OpenCamera();
  ASSERT_NE(camera, INVALID_HANDLE_VALUE);
  Configure(camera, own, CAMERA_FORMAT_YUV);
  // Seven reads of three frames go round twice and begin a third turn: 0, 1, 2, 0, 1, 2, 0.
  for (int read = 0; read < 7; ++read) {
    SCOPED_TRACE(read);
    GuardedBuffer output(own.FrameBytes());
    ASSERT_EQ(ReadFrame(camera, output).bytesReturned, own.FrameBytes());
    ASSERT_TRUE(output.GuardIntact());
    const std::size_t first = (read % 3) * own.FrameBytes();
    EXPECT_TRUE(output.Contents(own.FrameBytes()) ==
                std::vector<BYTE>(bytes.begin() + first, bytes.begin() + first + own.FrameBytes()))
        << "frame " << read % 3 << " byte for byte";
  }
  EXPECT_TRUE(CloseHandle(camera));
}

// Y of pixel (x, y) of a YUV frame, and the 5-5-5 word of an RGB one.
BYTE LumaAt(const std::vector<BYTE>& frame, Size size, std::uint32_t x, std::uint32_t y) {
  // Two bytes a pixel with Y first, so Y sits at the even offsets and the chroma byte follows it.
  return frame[(std::size_t{y} * size.width + x) * 2];
}
unsigned WordAt(const std::vector<BYTE>& frame, Size size, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * size.width + x) * 2;
  return static_cast<unsigned>(frame[at] << 8 | frame[at + 1]);
}

TEST_F(RawCameraTest, SizedFileIsFittedKeepingItsAspectWithBlackBorders) {
  // A 5:4 picture of flat grey (Y 200) into frames of other shapes.
  const Size own{100, 80};
  std::vector<BYTE> grey;
  for (std::size_t pair = 0; pair < own.FrameBytes() / 4; ++pair) {
    grey.insert(grey.end(), {200, 128, 200, 128});
  }
  std::string error;
  ASSERT_TRUE(ActivateRawCamera(
      RawCameraOptions{WriteFile("grey.raw", grey), own.width, own.height, 0, false}, &error))
      << error;
  const HANDLE camera = OpenCamera();
  ASSERT_NE(camera, INVALID_HANDLE_VALUE);
  struct Case {
    Size frame;
    // The tighter side sets the scale and the rest is split evenly. For 640x480 the height
    // decides: 480 * 100 / 80 = 600 wide, leaving (640 - 600) / 2 = 20 on each side. For 88x72 the
    // width decides: 88 * 80 / 100 = 70.4, so 70 rows with 1 above and below.
    std::uint32_t left, top, width, height;  // where the picture must land
  };
  const Case cases[] = {
      {{640, 480}, 20, 0, 600, 480},     // narrower: borders left and right
      {{1280, 1024}, 0, 0, 1280, 1024},  // the same shape: no border
      {{200, 80}, 50, 0, 100, 80},
      {{100, 160}, 0, 40, 100, 80},  // wider: borders above and below
      {{88, 72}, 0, 1, 88, 70},
  };
  // One open camera goes through all sizes in both formats, so each case also checks that nothing
  // of the previous size or format lingers.
  for (const DWORD format : {CAMERA_FORMAT_YUV, CAMERA_FORMAT_RGB}) {
    for (const Case& each : cases) {
      SCOPED_TRACE(std::to_string(each.frame.width) + "x" + std::to_string(each.frame.height) +
                   (format == CAMERA_FORMAT_RGB ? " RGB" : " YUV"));
      Configure(camera, each.frame, format);
      GuardedBuffer output(each.frame.FrameBytes());
      ASSERT_EQ(ReadFrame(camera, output).bytesReturned, each.frame.FrameBytes());
      ASSERT_TRUE(output.GuardIntact());
      const std::vector<BYTE> frame = output.Contents(each.frame.FrameBytes());
      const auto inside = [&](std::uint32_t x, std::uint32_t y) {
        return x >= each.left && x < each.left + each.width && y >= each.top &&
               y < each.top + each.height;
      };
      // Wrong pixels are counted and checked once, as a failure for each pixel could give over a
      // million messages at 1280x1024.
      int wrong = 0;
      for (std::uint32_t y = 0; y < each.frame.height; ++y) {
        for (std::uint32_t x = 0; x < each.frame.width; ++x) {
          if (format == CAMERA_FORMAT_YUV) {
            const BYTE chroma = frame[(std::size_t{y} * each.frame.width + x) * 2 + 1];
            // The comparison binds tighter than ||, so a pixel adds at most 1. Chroma must be the
            // neutral 128 in the borders too, since black there is Y 0 without colour.
            wrong += LumaAt(frame, each.frame, x, y) != (inside(x, y) ? 200 : 0) || chroma != 128;
          } else {
            // Y 200 full range is grey 200: 25 in each 5-bit channel.
            wrong += WordAt(frame, each.frame, x, y) !=
                     (inside(x, y) ? (25u << 10 | 25u << 5 | 25u) : 0u);
          }
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
  EXPECT_TRUE(CloseHandle(camera));
}

TEST_F(RawCameraTest, LimitedRangeIsExpandedToFullRange) {
  const Size own{64, 48};
  // Video black and white with the chroma extremes: 16/235 and 16/240.
  std::vector<BYTE> bytes;
  for (std::size_t pair = 0; pair < own.FrameBytes() / 4; ++pair) {
    bytes.insert(bytes.end(), {16, 16, 235, 240});
  }
  const std::string path = WriteFile("limited.raw", bytes);
  std::string error;
  // Both turns play the same file, so only the range flag can account for a difference in the
  // output.
  for (const bool limited : {false, true}) {
    SCOPED_TRACE(limited ? "range=limited" : "as it stands");
    ASSERT_TRUE(
        ActivateRawCamera(RawCameraOptions{path, own.width, own.height, 0, limited}, &error))
        << error;
    const HANDLE camera = OpenCamera();
    ASSERT_NE(camera, INVALID_HANDLE_VALUE);
    Configure(camera, own, CAMERA_FORMAT_YUV);
    GuardedBuffer output(own.FrameBytes());
    ASSERT_EQ(ReadFrame(camera, output).bytesReturned, own.FrameBytes());
    const std::vector<BYTE> expected =
        limited ? std::vector<BYTE>{0, 0, 255, 255} : std::vector<BYTE>{16, 16, 235, 240};
    // The first pair is compared on its own, so that a wrong conversion shows as four readable
    // bytes before the whole frame is checked.
    EXPECT_EQ(output.Contents(4), expected);
    EXPECT_EQ(output.Contents(own.FrameBytes()), [&] {
      std::vector<BYTE> whole;
      for (std::size_t pair = 0; pair < own.FrameBytes() / 4; ++pair) {
        whole.insert(whole.end(), expected.begin(), expected.end());
      }
      return whole;
    }());
    EXPECT_TRUE(CloseHandle(camera));
  }
}

TEST_F(RawCameraTest, FpsPacesTheReplay) {
  const Size own{64, 48};
  std::string error;
  ASSERT_TRUE(ActivateRawCamera(RawCameraOptions{WriteFile("paced.raw", NumberedFrames(own, 1)),
                                                 own.width, own.height, 20, false},
                                &error))
      << error;
  const HANDLE camera = OpenCamera();
  ASSERT_NE(camera, INVALID_HANDLE_VALUE);
  GuardedBuffer output(OPEN_SIZE.FrameBytes());
  // Five frames at 20 a second span at least four frame times (a floor that
  // an unpaced replay, done in microseconds, cannot reach).
  const auto start = std::chrono::steady_clock::now();
  // The first frame may come at once, so five frames guarantee only four gaps of 50 ms, 200 ms in
  // all. There is no upper bound, as a busy machine may take longer.
  for (int frame = 0; frame < 5; ++frame) {
    ASSERT_EQ(ReadFrame(camera, output).bytesReturned, OPEN_SIZE.FrameBytes());
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_TRUE(CloseHandle(camera));
}

TEST_F(RawCameraTest, SizeThatDoesNotDivideTheFileIsAnErrorNamingBoth) {
  // One 64x48 frame of 6144 bytes and 10 bytes over, 6154 in all.
  const std::string path = WriteFile("odd.raw", Numbered(64 * 48 * 2 + 10));
  struct Case {
    RawCameraOptions options;
    std::string error;
  };
  // The second size has a frame larger than the whole file. The third would not divide the file
  // either (6154 = 6048 + 106), so its message also shows that the size itself is checked before
  // the division.
  const Case cases[] = {
      {{path, 64, 48, 0, false},
       "raw camera: '" + path +
           "' holds 6154 bytes, not a whole number of 64x48 frames (6144 bytes each)"},
      {{path, 640, 480, 0, false},
       "raw camera: '" + path +
           "' holds 6154 bytes, not a whole number of 640x480 frames (614400 bytes each)"},
      {{path, 63, 48, 0, false},
       "raw camera: frame size 63x48 is not an even width and a height of 1..8192"},
  };
  for (const Case& each : cases) {
    std::string error;
    EXPECT_FALSE(ActivateRawCamera(each.options, &error));
    EXPECT_EQ(error, each.error);
    EXPECT_EQ(OpenCamera(), INVALID_HANDLE_VALUE);
  }
}

}  // namespace
}  // namespace cameratest
