// Which camera answers as "CXM1:": replacing one camera by another, a name
// held by someone else, and instances that outlive their registration.
#include <string>

#include <stream_driver.h>

#include "camera_test_support.h"

namespace cameratest {
namespace {

// Three tests take the one camera name through replacement, refusal and platform reset, and judge
// each step by what an open of that name gives and how many bytes a read returns. An open goes to
// whichever camera holds the name at that moment, so the order of activations and opens is what is
// being tested. The fixture resets the platform and drops the camera on both sides of a test, so
// no registration leaks into the next.
class CameraRegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    DeactivateCamera();
  }
  void TearDown() override {
    DeactivateCamera();
    platform::ResetPlatform();
  }
};

TEST_F(CameraRegistrationTest, ActivatingAnotherCameraReplacesTheFirst) {
  std::string error;
  ASSERT_TRUE(ActivateSimCamera({.framesPerSecond = 0, .dropEvery = 0}, &error)) << error;
  const HANDLE sim = OpenCamera();
  ASSERT_NE(sim, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(ActivateNullCamera(&error)) << error;
  const HANDLE null = OpenCamera();
  ASSERT_NE(null, INVALID_HANDLE_VALUE);

  GuardedBuffer output(OPEN_SIZE.FrameBytes());
  // A null camera read succeeds with zero bytes and a sim read returns a whole frame, so the count
  // shows which camera served the handle.
  EXPECT_EQ(ReadFrame(null, output).bytesReturned, 0u) << "the new camera answers";
  EXPECT_EQ(ReadFrame(sim, output).bytesReturned, OPEN_SIZE.FrameBytes())
      << "the instance opened before keeps its own camera";
  EXPECT_TRUE(CloseHandle(sim));
  EXPECT_TRUE(CloseHandle(null));

  DeactivateCamera();
  EXPECT_EQ(OpenCamera(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(CameraRegistrationTest, NameHeldByAnotherDriverIsAnError) {
  const STREAM_DRIVER other{
      nullptr, [](void*, DWORD, DWORD) -> DWORD_PTR { return 1; },
      [](DWORD_PTR) -> BOOL { return TRUE; },
      [](DWORD_PTR, DWORD, const BYTE*, DWORD, BYTE*, DWORD, DWORD*) -> BOOL { return TRUE; }};
  ASSERT_TRUE(ActivateStreamDriver(L"CXM1:", &other));
  std::string error;
  EXPECT_FALSE(ActivateSimCamera({}, &error));
  EXPECT_EQ(error, "camera: cannot register \"CXM1:\": another driver holds the name");
  // Success here shows that the refused activation left the other driver's registration in place.
  EXPECT_TRUE(DeactivateStreamDriver(L"CXM1:"));
}

TEST_F(CameraRegistrationTest, CameraCanBeActivatedAgainAfterAPlatformReset) {
  std::string error;
  ASSERT_TRUE(ActivateNullCamera(&error)) << error;
  const HANDLE leftOpen = OpenCamera();
  ASSERT_NE(leftOpen, INVALID_HANDLE_VALUE);
  platform::ResetPlatform();  // closes the instance and forgets "CXM1:"
  EXPECT_EQ(platform::GetLiveObjectCounts().files, 0u);
  // The reset dropped the name without DeactivateCamera, so this succeeds only if the camera core
  // does not cling to the lost registration.
  ASSERT_TRUE(ActivateSimCamera({.framesPerSecond = 0, .dropEvery = 0}, &error)) << error;
  const HANDLE camera = OpenCamera();
  ASSERT_NE(camera, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(DeliversSize(camera, OPEN_SIZE));
  EXPECT_TRUE(CloseHandle(camera));
}

}  // namespace
}  // namespace cameratest
