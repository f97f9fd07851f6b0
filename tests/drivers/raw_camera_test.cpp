// The raw camera: the file's bytes as an endless loop across reads and size
// changes, and activation errors that name the file and the cause.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "camera_test_support.h"

namespace cameratest {
namespace {

// Each test starts and ends with the camera deactivated and the platform reset. The process id in
// the folder name keeps test processes running side by side out of each other's files.
class RawCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    DeactivateCamera();
    folder = ::testing::TempDir() + "raw_camera_" + std::to_string(::getpid()) + "/";
    ::mkdir(folder.c_str(), 0700);
  }
  void TearDown() override {
    DeactivateCamera();
    platform::ResetPlatform();
    // The rmdir after this loop succeeds only on an empty folder, so test files have to be made
    // through WriteFile, which records them here. A path recorded twice is harmless: the second
    // remove fails and its result is ignored.
    for (const std::string& path : written) std::remove(path.c_str());
    ::rmdir(folder.c_str());
  }

  std::string WriteFile(const std::string& name, const std::vector<BYTE>& bytes) {
    const std::string path = folder + name;
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    written.push_back(path);
    return path;
  }

  // The i / 256 term shifts each block of 256 bytes by one: byte 0 is 0, byte 256 is 3328 + 1,
  // which is 1 as a BYTE. Without it the pattern would repeat every 256 bytes and hide a read
  // displaced by that much.
  static std::vector<BYTE> Numbered(std::size_t count) {
    std::vector<BYTE> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<BYTE>(i * 13 + i / 256);
    return bytes;
  }

  std::string folder;
  std::vector<std::string> written;
};

TEST_F(RawCameraTest, ReadsLoopOverTheFile) {
  const Size small{88, 72};
  // Shorter than one frame, longer than one frame, and a whole number of frames.
  const std::size_t fileSizes[] = {5001, small.FrameBytes() + 999, small.FrameBytes() * 2};
  for (const std::size_t fileSize : fileSizes) {
    SCOPED_TRACE(fileSize);
    const std::vector<BYTE> bytes = Numbered(fileSize);
    std::string error;
    ASSERT_TRUE(ActivateRawCamera(WriteFile("loop.raw", bytes), &error)) << error;
    const HANDLE camera = OpenCamera();
    ASSERT_NE(camera, INVALID_HANDLE_VALUE);
    Configure(camera, small, CAMERA_FORMAT_YUV);

    // Bytes delivered since the open, over all sizes. Modulo the file size it gives the expected
    // file position: in the 5001-byte file, stream byte 5001 is byte 0 again.
    std::size_t streamed = 0;
    // A failed ASSERT returns from this lambda only, leaving streamed where it was, so later
    // frames are still read and may fail too.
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
    // Three frames take the two-frame file past its end exactly at a frame boundary.
    for (int frame = 0; frame < 3; ++frame) expectNextFrame(small);
    // A new size carries on where the stream was; the format leaves bytes as they are.
    Configure(camera, {160, 120}, CAMERA_FORMAT_RGB);
    expectNextFrame({160, 120});
    EXPECT_TRUE(CloseHandle(camera));
  }
}

TEST_F(RawCameraTest, ActivationErrorsNameTheFileAndTheCause) {
  const std::string empty = WriteFile("empty.raw", {});
  const std::string missing = folder + "missing.raw";
  struct Case {
    std::string path;
    std::string cause;
  };
  std::vector<Case> cases = {
      {missing, "No such file or directory"},
      {empty, "the file is empty"},
      {folder, "Is a directory"},
  };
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
    // SetUp left no camera active, so a successful open here could only come from the failed
    // activation.
    EXPECT_EQ(OpenCamera(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << "nothing answers as the camera";
  }
}

}  // namespace
}  // namespace cameratest
