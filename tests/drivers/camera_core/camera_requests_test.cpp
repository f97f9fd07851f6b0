// One table of good and bad requests, run against every camera driver: the
// result, the last error, the bytes written, and the settings afterwards.
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "camera_test_support.h"
#include "gst_camera/gst_camera.h"

namespace cameratest {
namespace {

// The test parameter picks a camera driver, the fixture activates it, and each test sends it
// requests through handles it opens itself. Two rules run through the expectations: a resolution
// stays pending until an apply, while a format holds from the next read. Null cameras differ from
// the rest in that their reads succeed with zero bytes. Only sim frames are decoded to learn their
// format; for the other drivers sizes, errors and untouched bytes have to do.
enum class Driver { Sim, Null, Raw, SizedRaw, Gst };

// GoogleTest appends this to the test name, so each driver needs its own text made of letters,
// digits or underscores. The switch has no default label, which lets compilers warn about an
// enumerator without a case.
std::string DriverName(const ::testing::TestParamInfo<Driver>& info) {
  switch (info.param) {
    case Driver::Sim:
      return "Sim";
    case Driver::Null:
      return "Null";
    case Driver::Raw:
      return "Raw";
    case Driver::SizedRaw:
      return "SizedRaw";
    case Driver::Gst:
      return "Gst";
  }
  return "Unknown";
}

// Which format a sim frame is in, read from the white bar at the left of
// any bar row: Y 191 / U 128 pairs in YUV, 0x5EF7 words high byte first in RGB.
std::optional<DWORD> SimFrameFormat(const std::vector<BYTE>& frame, Size size) {
  // Both formats take two bytes a pixel, so the row length is known before the format is.
  const std::size_t rowBytes = std::size_t{size.width} * 2;
  // Rows that match neither pattern are passed over, and the first one that matches decides. The
  // result is empty when no row matches.
  for (std::size_t row = 0; row < size.height; ++row) {
    const BYTE* start = frame.data() + row * rowBytes;
    // Four bytes are two pixels, so the frame must be at least two pixels wide for this to stay
    // inside a row.
    if (start[0] == 191 && start[1] == 128 && start[2] == 191 && start[3] == 128) {
      return CAMERA_FORMAT_YUV;
    }
    if (start[0] == 0x5E && start[1] == 0xF7 && start[2] == 0x5E && start[3] == 0xF7) {
      return CAMERA_FORMAT_RGB;
    }
  }
  return std::nullopt;
}

// The open size is 1280x1024, so this is 1280 * 1024 * 2 = 2,621,440 bytes. The table's 2560x512
// comes to the same count and is accepted, while 1280x1025 is 2,560 bytes over and refused.
constexpr std::size_t FULL_FRAME = OPEN_SIZE.FrameBytes();
// A set request must match this twice, in the input length and in the record's own size field; the
// table breaks each one separately.
constexpr DWORD RECORD = sizeof(CameraPropertyRequest);

// Table rows fill this by position, so a field added or moved here means changing every row.
struct RequestCase {
  const char* name;
  std::optional<Size> pendingBefore;  // a resolution set (not applied) first
  DWORD code;
  CameraPropertyRequest record;
  // This is the length claimed to the driver, which some rows make one byte more or less than the
  // record really has.
  DWORD inSize;         // bytes of the input offered; 0: no input buffer
  std::size_t outSize;  // bytes of output offered; 0: no output buffer
  BOOL result;
  DWORD error;          // when refused
  bool readsFrame;      // a taken read: sim and raw write one open-size frame
  // For a refused request this is the size that was pending before it, or the open size if none
  // was.
  Size sizeAfterApply;  // what frames have after a following apply
  DWORD formatAfter;    // the format frames have now (seen on sim only)
};

// The sides are full 32-bit values so that rows can ask for sizes whose product overflows: 65536 *
// 65536 and 0x80000000 * 2 are both 2^32, which is 0 in 32 bits.
constexpr CameraPropertyRequest Resolution(std::uint32_t width, std::uint32_t height) {
  return {RECORD, CAMERA_PROP_RESOLUTION, width, height};
}
constexpr CameraPropertyRequest Format(std::uint32_t code) {
  return {RECORD, CAMERA_PROP_FORMAT, code, 0};
}
constexpr CameraPropertyRequest NO_RECORD{};
constexpr Size QVGA{320, 240};
constexpr DWORD YUV = CAMERA_FORMAT_YUV;
constexpr DWORD RGB = CAMERA_FORMAT_RGB;
// The low two bits of a control code are its transfer method, so SET | 3 in the table names the
// same function but is another code. Drivers have to compare the whole code to refuse it.
constexpr DWORD SET = IOCTL_CAMERA_SET_PROPERTY;
constexpr DWORD READ = IOCTL_CAMERA_READ_FRAME;
constexpr DWORD APPLY = IOCTL_CAMERA_APPLY;
constexpr DWORD OK = ERROR_SUCCESS;
constexpr DWORD BAD = ERROR_INVALID_PARAMETER;

// One row a case, wider than the house width, so that the columns line up.
// clang-format off
const RequestCase REQUEST_CASES[] = {
    // name, pending, code, record, inSize, outSize, result, error, reads, size after apply, format
    {"resolution", {}, SET, Resolution(320, 240), RECORD, 0, TRUE, OK, false, QVGA, YUV},
    {"largest resolution", {}, SET, Resolution(1280, 1024), RECORD, 0, TRUE, OK, false, OPEN_SIZE, YUV},
    {"wide resolution at the byte limit", {}, SET, Resolution(2560, 512), RECORD, 0, TRUE, OK, false, {2560, 512}, YUV},
    {"smallest resolution", {}, SET, Resolution(2, 1), RECORD, 0, TRUE, OK, false, {2, 1}, YUV},
    {"format RGB", {}, SET, Format(RGB), RECORD, 0, TRUE, OK, false, OPEN_SIZE, RGB},
    {"format YUV", {}, SET, Format(YUV), RECORD, 0, TRUE, OK, false, OPEN_SIZE, YUV},
    {"record one byte short", {}, SET, Format(RGB), RECORD - 1, 0, FALSE, BAD, false, OPEN_SIZE, YUV},
    {"record one byte long", {}, SET, Format(RGB), RECORD + 1, 0, FALSE, BAD, false, OPEN_SIZE, YUV},
    {"no record", {}, SET, NO_RECORD, 0, 0, FALSE, BAD, false, OPEN_SIZE, YUV},
    {"size field 12", {}, SET, {12, CAMERA_PROP_FORMAT, RGB, 0}, RECORD, 0, FALSE, BAD, false, OPEN_SIZE, YUV},
    {"size field 0", {}, SET, {0, CAMERA_PROP_RESOLUTION, 320, 240}, RECORD, 0, FALSE, BAD, false, OPEN_SIZE, YUV},
    {"unknown property 2", {}, SET, {RECORD, 2, 320, 240}, RECORD, 0, FALSE, BAD, false, OPEN_SIZE, YUV},
    {"unknown property 0", {}, SET, {RECORD, 0, RGB, 0}, RECORD, 0, FALSE, BAD, false, OPEN_SIZE, YUV},
    {"odd width", {}, SET, Resolution(321, 240), RECORD, 0, FALSE, BAD, false, OPEN_SIZE, YUV},
    {"zero width", {}, SET, Resolution(0, 240), RECORD, 0, FALSE, BAD, false, OPEN_SIZE, YUV},
    {"zero height", {}, SET, Resolution(320, 0), RECORD, 0, FALSE, BAD, false, OPEN_SIZE, YUV},
    {"one row too many", {}, SET, Resolution(1280, 1025), RECORD, 0, FALSE, BAD, false, OPEN_SIZE, YUV},
    {"size that wraps 32 bits", {}, SET, Resolution(0x80000000u, 2), RECORD, 0, FALSE, BAD, false, OPEN_SIZE, YUV},
    {"size that wraps 64k squared", {}, SET, Resolution(65536, 65536), RECORD, 0, FALSE, BAD, false, OPEN_SIZE, YUV},
    {"unknown format", {}, SET, Format(0x565), RECORD, 0, FALSE, BAD, false, OPEN_SIZE, YUV},
    {"format zero", {}, SET, Format(0), RECORD, 0, FALSE, BAD, false, OPEN_SIZE, YUV},
    {"refused resolution keeps the pending one", QVGA, SET, Resolution(321, 240), RECORD, 0, FALSE, BAD, false, QVGA, YUV},
    {"second resolution replaces the pending one", QVGA, SET, Resolution(640, 480), RECORD, 0, TRUE, OK, false, {640, 480}, YUV},
    {"format leaves the pending size pending", QVGA, SET, Format(RGB), RECORD, 0, TRUE, OK, false, QVGA, RGB},
    {"apply with nothing pending", {}, APPLY, NO_RECORD, 0, 0, TRUE, OK, false, OPEN_SIZE, YUV},
    {"read into the exact frame", {}, READ, NO_RECORD, 0, FULL_FRAME, TRUE, OK, true, OPEN_SIZE, YUV},
    {"read into a larger buffer", {}, READ, NO_RECORD, 0, FULL_FRAME + 100, TRUE, OK, true, OPEN_SIZE, YUV},
    {"read uses the current size, not the pending", QVGA, READ, NO_RECORD, 0, FULL_FRAME, TRUE, OK, true, QVGA, YUV},
    {"read one byte short", {}, READ, NO_RECORD, 0, FULL_FRAME - 1, FALSE, ERROR_INSUFFICIENT_BUFFER, false, OPEN_SIZE, YUV},
    {"read of the pending size only", QVGA, READ, NO_RECORD, 0, QVGA.FrameBytes(), FALSE, ERROR_INSUFFICIENT_BUFFER, false, QVGA, YUV},
    {"read with no buffer", {}, READ, NO_RECORD, 0, 0, FALSE, ERROR_INSUFFICIENT_BUFFER, false, OPEN_SIZE, YUV},
    {"unknown code", {}, 0x00220000u, Format(RGB), RECORD, 16, FALSE, ERROR_NOT_SUPPORTED, false, OPEN_SIZE, YUV},
    {"unknown camera function", {}, CameraControlCode(0x802), Format(RGB), RECORD, 16, FALSE, ERROR_NOT_SUPPORTED, false, OPEN_SIZE, YUV},
    {"set property with another transfer method", {}, SET | 3, Format(RGB), RECORD, 0, FALSE, ERROR_NOT_SUPPORTED, false, OPEN_SIZE, YUV},
};
// clang-format on

class CameraRequestTest : public ::testing::TestWithParam<Driver> {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    DeactivateCamera();
    std::string error;
    switch (GetParam()) {
      case Driver::Sim:
        // Zero frames per second leaves the sim unpaced, so the many reads of the table do not
        // wait for frame times.
        ASSERT_TRUE(ActivateSimCamera({.framesPerSecond = 0, .dropEvery = 0}, &error)) << error;
        break;
      case Driver::Null:
        ASSERT_TRUE(ActivateNullCamera(&error)) << error;
        break;
      case Driver::Raw: {
        // The process id keeps test processes that run at the same time from writing or deleting
        // each other's file.
        rawPath = ::testing::TempDir() + "camera_requests_" + std::to_string(::getpid()) + ".raw";
        std::ofstream file(rawPath, std::ios::binary);
        // At 3,001 bytes the file is far shorter than one open-size frame, yet the table expects
        // whole frames from this driver too.
        for (int i = 0; i < 3001; ++i) {
          file.put(static_cast<char>(i * 7 + 3));
        }
        // Closing writes out what the stream still buffers, so the camera finds the complete file.
        file.close();
        ASSERT_TRUE(ActivateRawCamera(rawPath, &error)) << error;
        break;
      }
      case Driver::SizedRaw: {
        // Two 64x48 frames, scaled to whatever size is asked for.
        rawPath =
            ::testing::TempDir() + "camera_requests_sized_" + std::to_string(::getpid()) + ".raw";
        std::ofstream file(rawPath, std::ios::binary);
        // One frame is 64 * 48 * 2 = 6,144 bytes, so the file holds 12,288.
        for (int i = 0; i < 64 * 48 * 2 * 2; ++i) {
          file.put(static_cast<char>(i * 7 + 3));
        }
        file.close();
        ASSERT_TRUE(ActivateRawCamera(RawCameraOptions{rawPath, 64, 48, 0, false}, &error))
            << error;
        break;
      }
      case Driver::Gst:
        // Quick enough that every read finds a frame of the size just applied.
        ASSERT_TRUE(InitializeGstreamer(&error)) << error;
        ASSERT_TRUE(ActivateGstCamera(
            "videotestsrc ! video/x-raw,width=160,height=120,framerate=300/1", &error))
            << error;
        break;
    }
  }
  // The file is removed last, when the camera is deactivated and the platform reset, so that no
  // open instance still needs it.
  void TearDown() override {
    DeactivateCamera();
    platform::ResetPlatform();
    if (!rawPath.empty()) {
      std::remove(rawPath.c_str());
    }
  }

  // Stays empty for drivers that read no file. SetUp assigns it before writing, so TearDown, which
  // runs even after a failed SetUp, can still remove the file.
  std::string rawPath;
};

TEST_P(CameraRequestTest, EachRequestIsAnsweredAsTheProtocolSays) {
  for (const RequestCase& each : REQUEST_CASES) {
    SCOPED_TRACE(each.name);
    // A new handle for each row starts at the open size and in YUV, so one row's settings cannot
    // reach the next.
    const HANDLE camera = OpenCamera();
    ASSERT_NE(camera, INVALID_HANDLE_VALUE);
    if (each.pendingBefore) {
      ASSERT_TRUE(SetProperty(camera, CAMERA_PROP_RESOLUTION, each.pendingBefore->width,
                              each.pendingBefore->height));
    }

    // The spare zero bytes keep the row that claims RECORD + 1 bytes inside this array.
    BYTE input[RECORD + 8] = {};
    std::memcpy(input, &each.record, sizeof each.record);
    GuardedBuffer output(each.outSize);
    // Starting from a value no row expects shows whether the driver really stores a count, also
    // when it refuses.
    DWORD returned = 0xFFFFFFFFu;
    // Clearing the error keeps one left by an earlier call from passing as this row's.
    SetLastError(ERROR_SUCCESS);
    const BOOL result =
        DeviceIoControl(camera, each.code, each.inSize ? input : nullptr, each.inSize,
                        output.Data(), output.Size(), &returned, nullptr);
    EXPECT_EQ(result, each.result);
    if (!each.result) {
      EXPECT_EQ(GetLastError(), each.error);
    }

    const bool delivers = each.readsFrame && GetParam() != Driver::Null;
    EXPECT_EQ(returned, delivers ? FULL_FRAME : 0u);
    // With a buffer 100 bytes too large, the sim must leave those last 100 alone. For a refused
    // request, or a null camera, the whole buffer must be untouched.
    EXPECT_TRUE(output.UntouchedFrom(delivers ? FULL_FRAME : 0))
        << "written past the frame or by a request that writes nothing";
    if (delivers) {
      EXPECT_FALSE(output.UntouchedFrom(0)) << "a frame was reported but not written";
    }

    // This read comes before the apply on purpose: a new format must show at once, even while a
    // resolution is still pending.
    if (GetParam() == Driver::Sim) {
      GuardedBuffer frame(FULL_FRAME);
      ASSERT_TRUE(ReadFrame(camera, frame).ok);
      EXPECT_EQ(SimFrameFormat(frame.Contents(FULL_FRAME), OPEN_SIZE), each.formatAfter);
    }
    // Until an apply the size stays what it was at open.
    EXPECT_TRUE(DeliversSize(camera, OPEN_SIZE));
    // The apply brings out what the request left pending. After QVGA and then a refused 321x240 it
    // must give QVGA, so a refusal may not discard the earlier setting.
    ASSERT_TRUE(Apply(camera));
    EXPECT_TRUE(DeliversSize(camera, each.sizeAfterApply));
    EXPECT_TRUE(CloseHandle(camera));
  }
}

TEST_P(CameraRequestTest, ReadsDeliverTheNewSizeFromByteZero) {
  const HANDLE camera = OpenCamera();
  ASSERT_NE(camera, INVALID_HANDLE_VALUE);
  Configure(camera, {88, 72}, CAMERA_FORMAT_RGB);
  GuardedBuffer output(FULL_FRAME);
  const ReadResult read = ReadFrame(camera, output);
  ASSERT_TRUE(read.ok);
  // This is 88 * 72 * 2 = 12,672 bytes. The buffer is sized for an open-size frame, so a frame
  // placed further in, or still of the old size, would disturb bytes past that point.
  const std::size_t frame = Size{88, 72}.FrameBytes();
  EXPECT_EQ(read.bytesReturned, GetParam() == Driver::Null ? 0u : frame);
  EXPECT_TRUE(output.UntouchedFrom(GetParam() == Driver::Null ? 0 : frame));
  EXPECT_TRUE(CloseHandle(camera));
}

TEST_P(CameraRequestTest, InjectedRefusalChangesNothingAndIsClearedWithTheCamera) {
  const HANDLE camera = OpenCamera();
  ASSERT_NE(camera, INVALID_HANDLE_VALUE);
  // The predicate gets the control code and picks which requests fail. Here settings and applies
  // are refused while reads go on working.
  SetCameraRequestFault([](DWORD code) { return code != IOCTL_CAMERA_READ_FRAME; },
                        ERROR_NOT_READY);
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(SetProperty(camera, CAMERA_PROP_RESOLUTION, 320, 240));
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
  EXPECT_FALSE(Apply(camera));
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
  EXPECT_TRUE(DeliversSize(camera, OPEN_SIZE)) << "reads were not chosen to fail";

  // This fault takes the place of the first one, so the set and the apply below succeed again
  // while reads fail.
  SetCameraRequestFault([](DWORD code) { return code == IOCTL_CAMERA_READ_FRAME; },
                        ERROR_READ_FAULT);
  GuardedBuffer output(FULL_FRAME);
  const ReadResult read = ReadFrame(camera, output);
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.error, ERROR_READ_FAULT);
  EXPECT_EQ(read.bytesReturned, 0u);
  EXPECT_TRUE(output.UntouchedFrom(0));
  EXPECT_TRUE(SetProperty(camera, CAMERA_PROP_RESOLUTION, 320, 240));
  EXPECT_TRUE(Apply(camera));

  DeactivateCamera();
  // The open handle outlives the registration, and the fault went with it.
  EXPECT_TRUE(DeliversSize(camera, QVGA));
  EXPECT_TRUE(CloseHandle(camera));
}

TEST_P(CameraRequestTest, FormatChangesWhileAnotherThreadReads) {
  constexpr int ROUNDS = 40;
  const HANDLE camera = OpenCamera();
  ASSERT_NE(camera, INVALID_HANDLE_VALUE);
  // The size is applied before the reader starts and does not change afterwards. Both formats need
  // 176 * 144 * 2 = 50,688 bytes, so the reader's buffer fits whichever one a read meets.
  Configure(camera, {176, 144}, CAMERA_FORMAT_YUV);
  const std::size_t frame = Size{176, 144}.FrameBytes();
  std::atomic<int> badReads{0};
  std::atomic<int> unknownFormats{0};
  std::thread reader([&] {
    for (int i = 0; i < ROUNDS; ++i) {
      GuardedBuffer output(frame);
      const ReadResult read = ReadFrame(camera, output);
      // The reader only counts failures, and the main thread checks the counts after the join. A
      // fatal assertion in here would leave just this lambda.
      if (!read.ok || !output.GuardIntact()) {
        ++badReads;
      }
      if (GetParam() == Driver::Sim && !SimFrameFormat(output.Contents(frame), {176, 144})) {
        ++unknownFormats;  // a frame that mixes both formats
      }
    }
  });
  int refusedSettings = 0;
  for (int i = 0; i < ROUNDS; ++i) {
    // Even rounds ask for RGB and odd ones for YUV. As the camera was configured for YUV, round 0
    // is already a real change, and so is each one after it.
    if (!SetProperty(camera, CAMERA_PROP_FORMAT, i % 2 ? CAMERA_FORMAT_YUV : CAMERA_FORMAT_RGB,
                     0)) {
      ++refusedSettings;
    }
  }
  // The reader uses the handle and the local counters by reference, so it must have ended before
  // the counts are judged and the handle is closed.
  reader.join();
  EXPECT_EQ(refusedSettings, 0);
  EXPECT_EQ(badReads, 0);
  EXPECT_EQ(unknownFormats, 0);
  EXPECT_TRUE(CloseHandle(camera));
}

#if defined(CSI_GST_REQUEST_TABLE)
// Built into the GStreamer tests, which start GStreamer anyway.
INSTANTIATE_TEST_SUITE_P(GstDriver, CameraRequestTest, ::testing::Values(Driver::Gst), DriverName);
#else
// This build leaves out Driver::Gst, so none of its tests starts GStreamer. The Gst case in SetUp
// is compiled all the same and still needs the GStreamer camera's header.
INSTANTIATE_TEST_SUITE_P(EveryDriver, CameraRequestTest,
                         ::testing::Values(Driver::Sim, Driver::Null, Driver::Raw,
                                           Driver::SizedRaw),
                         DriverName);
#endif

}  // namespace
}  // namespace cameratest
