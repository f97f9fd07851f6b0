// sweep and cycles against a camera that delivers nothing: each mode is a
// failed row, the command fails after the table naming every failed mode,
// and cycles counts the starts that had no first frame. The input is a
// stand-in for the tool that sends the format requests its buttons would.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <camera_core/camera_drivers.h>
#include <camera_core/camera_figures.h>
#include <camera_protocol.h>
#include <platform.h>
#include <platform_seams.h>

#include "script/mode_sweep.h"

namespace {

using launcher::CheckInput;

class ModeSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    ResetCameraFigures();
    ASSERT_TRUE(ActivateNullCamera(nullptr));
    camera_ =
        CreateFileW(L"CXM1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(camera_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    CloseHandle(camera_);
    DeactivateCamera();
    ResetCameraFigures();
  }

  // Keys do nothing; the format buttons send their request, as the tool's do.
  CheckInput Input() {
    CheckInput input;
    input.press = [this](int key, std::string*) {
      keys.push_back(key);
      return true;
    };
    input.click = [this](int x, int, std::string*) {
      const DWORD format = x >= 300 ? CAMERA_FORMAT_YUV : CAMERA_FORMAT_RGB;
      if (x >= 250) {
        CameraPropertyRequest request{sizeof request, CAMERA_PROP_FORMAT, format, 0};
        DeviceIoControl(camera_, IOCTL_CAMERA_SET_PROPERTY, &request, sizeof request, nullptr, 0,
                        nullptr, nullptr);
      }
      return true;
    };
    input.write = [this](const std::string& line, std::string*) {
      lines.push_back(line);
      return true;
    };
    input.screenWidth = 640;
    input.stallMs = 100;
    input.results = &results;
    return input;
  }

  HANDLE camera_ = nullptr;
  std::vector<int> keys;
  std::vector<std::string> lines;
  launcher::ProgramEnd end;
  launcher::RunResults results;
};

TEST_F(ModeSweepTest, AModeWithoutFramesIsAFailedRowAndTheSweepNamesEach) {
  std::string error;
  EXPECT_FALSE(launcher::RunSweep(3, Input(), end, &error));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "sweep: 1280x1024 YUV failed: no frame within 0.1 s");
  EXPECT_EQ(lines[1], "sweep: 1280x1024 RGB failed: no frame within 0.1 s");
  EXPECT_EQ(error, "sweep: 2 modes delivered nothing: 1280x1024 YUV, 1280x1024 RGB");
  // Each row is a failed check of the verdicts, named by its mode.
  const std::vector<launcher::CheckResult> checks = results.All();
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(checks[0].kind, launcher::CheckKind::Sweep);
  EXPECT_EQ(checks[0].name, "1280x1024 YUV");
  EXPECT_FALSE(checks[0].passed);
  EXPECT_EQ(checks[0].message, "1280x1024 YUV failed: no frame within 0.1 s");
  EXPECT_EQ(checks[1].name, "1280x1024 RGB");
  // Stopped first, started for the YUV row, stopped after; the start
  // format is given back.
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front(), 'S');
  EXPECT_EQ(ReadCameraFigures().format, CAMERA_FORMAT_YUV);
}

TEST_F(ModeSweepTest, TheFormatButtonsMustBeOnTheScreen) {
  CheckInput input = Input();
  input.screenWidth = 320;
  std::string error;
  EXPECT_FALSE(launcher::RunSweep(3, input, end, &error));
  EXPECT_NE(error.find("320-wide screen"), std::string::npos) << error;
  EXPECT_TRUE(lines.empty());
}

TEST_F(ModeSweepTest, CyclesWithoutAFirstFrameFailAndSaySo) {
  std::string error;
  EXPECT_FALSE(launcher::RunCycles(2, Input(), end, &error));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "cycles: 0 of 2 delivered a first frame, first_frame_ms p50=- max=-");
  EXPECT_EQ(error, "cycles: 2 of 2 starts delivered no frame within 0.1 s");
  EXPECT_EQ(keys, (std::vector<int>{'S', 'C', 'S', 'C', 'S'}));
  const std::vector<launcher::CheckResult> checks = results.All();
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].kind, launcher::CheckKind::Cycles);
  EXPECT_EQ(checks[0].name, "cycles 2");
  EXPECT_FALSE(checks[0].passed);
  EXPECT_EQ(checks[0].message, error);
  EXPECT_EQ(checks[0].fields, (launcher::FiguresList{{"delivered", "0"},
                                                     {"cycles", "2"},
                                                     {"first_frame_p50_ms", "-"},
                                                     {"first_frame_max_ms", "-"}}));
}

TEST(NearestRankPercentile, PicksARankedValue) {
  EXPECT_EQ(launcher::NearestRankPercentile({}, 50), 0);
  EXPECT_EQ(launcher::NearestRankPercentile({7}, 50), 7);
  EXPECT_EQ(launcher::NearestRankPercentile({4, 1, 3, 2}, 50), 2);
  EXPECT_EQ(launcher::NearestRankPercentile({4, 1, 3, 2}, 100), 4);
  EXPECT_EQ(launcher::NearestRankPercentile({4, 1, 3, 2}, 0), 1);
}

}  // namespace
