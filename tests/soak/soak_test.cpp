// The soak: the tool on the unpaced sim camera, dropping a read now and then,
// for ten thousand frames with thousands of random button and key actions
// among them, then closed. Nothing may be left alive, and resident memory
// must stay flat from the first thousand frames to the last.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include <app_state.h>
#include <camera_core/camera_drivers.h>
#include <tool_fixture.h>

namespace tooltest {
namespace {

constexpr std::uint64_t SOAK_FRAMES = 10000;
constexpr int SOAK_ACTIONS = 3000;
// The resident size is first taken once this many frames have been drawn.
constexpr std::uint64_t SOAK_BASELINE_FRAMES = 1000;
// How far the resident size may grow from there to the end: a leak of 256
// bytes a frame would pass it within the run.
constexpr long SOAK_GROWTH_BOUND_KIB = 2048;
// Blocks from this size up (every bitmap, frame and test pattern of a
// sensible size) are mapped on their own and given back when freed, so the
// resident size follows what is alive instead of what the allocator keeps.
constexpr int SOAK_MMAP_THRESHOLD = 64 * 1024;
constexpr int SOAK_MOST_FRAMES_PER_ACTION = 6;
constexpr std::uint32_t SOAK_SEED = 0x50A4;

struct SoakAction {
  bool isKey;
  UINT code;
};

// Every button and key but the two quits, and a key the tool does not know.
constexpr SoakAction SOAK_ACTIONS_TABLE[] = {
    {false, IDC_CAPTURE}, {false, IDC_STOP}, {false, IDC_SHOT}, {false, IDC_PLUS},
    {false, IDC_MINUS},   {false, IDC_RGB},  {false, IDC_YUV},  {true, 'C'},
    {true, 'P'},          {true, 'S'},       {true, VK_OEM_2},  {true, VK_OEM_6},
    {true, 'A'},
};

// VmRSS of this process, in KiB; -1 when it cannot be read.
long ResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::stol(line.substr(6));
    }
  }
  return -1;
}

class SoakTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    mallopt(M_MMAP_THRESHOLD, SOAK_MMAP_THRESHOLD);
    // Counted, not kept: a log of every line would itself grow with the run.
    platform::SetDebugOutputSink([this](std::string_view) { debugLines.fetch_add(1); });
  }

  void TearDown() override {
    ToolTest::TearDown();
    DeactivateCamera();
  }

  bool Do(const SoakAction& action) {
    return action.isKey ? PressKey(action.code) : Click(static_cast<int>(action.code));
  }

  // Every size in both formats, with single captures, shots and a worker.
  // It ends in the same state wherever it starts, down to the sim camera's
  // cache of the last four patterns it rendered, so the resident sizes taken
  // after it compare.
  void VisitEverySizeAndFormat() {
    ASSERT_TRUE(Click(IDC_STOP));
    for (int format : {IDC_YUV, IDC_RGB}) {
      ASSERT_TRUE(Click(format));
      for (int step = 0; step < 6; ++step) {
        ASSERT_TRUE(PressKey('P'));
        ASSERT_TRUE(Click(IDC_MINUS));
      }
      for (int step = 0; step < 6; ++step) {
        ASSERT_TRUE(Click(IDC_SHOT));
        ASSERT_TRUE(Click(format));
        ASSERT_TRUE(Click(IDC_PLUS));
      }
      const std::uint64_t presented = platform::PresentedFrameCount();
      ASSERT_TRUE(Click(IDC_CAPTURE));
      ASSERT_TRUE(platform::WaitForPresentedFrames(presented + 3, WAIT_BOUND_MS));
      ASSERT_TRUE(Click(IDC_STOP));
    }
    // Last, two reads (which one dropped read cannot both miss) at each of
    // the four sizes the camera's pattern cache holds, largest last.
    for (int step = 0; step < 3; ++step) {
      ASSERT_TRUE(Click(IDC_MINUS));
    }
    for (int step = 0; step < 4; ++step) {
      ASSERT_TRUE(PressKey('P'));
      ASSERT_TRUE(PressKey('P'));
      ASSERT_TRUE(Click(IDC_PLUS));
    }
    ASSERT_EQ(appState.resolutionIndex, 6u);
  }

  long SettledResidentKib() {
    VisitEverySizeAndFormat();
    // Free pages inside the heap go back too: what is left is what is alive.
    malloc_trim(0);
    return ResidentKib();
  }

  std::atomic<std::uint64_t> debugLines{0};
};

TEST_F(SoakTest, TenThousandFramesAndThousandsOfActionsLeaveNothingAndKeepMemoryFlat) {
  camera.Deactivate();
  // Unpaced, and every seventh read delivers nothing.
  ASSERT_TRUE(ActivateSimCamera(SimCameraOptions{0, 7}, nullptr));
  ASSERT_TRUE(StartTool());
  VisitEverySizeAndFormat();
  if (HasFatalFailure()) {
    return;
  }

  std::mt19937 random(SOAK_SEED);
  std::uniform_int_distribution<std::size_t> pickAction(0, std::size(SOAK_ACTIONS_TABLE) - 1);
  std::uniform_int_distribution<int> pickFrames(1, SOAK_MOST_FRAMES_PER_ACTION);
  int actions = 0;
  long baselineKib = -1;
  while (platform::PresentedFrameCount() < SOAK_FRAMES || actions < SOAK_ACTIONS) {
    ASSERT_TRUE(Do(SOAK_ACTIONS_TABLE[pickAction(random)]));
    ++actions;
    if (appState.capturing.load() != 0) {
      const std::uint64_t wanted = platform::PresentedFrameCount() + pickFrames(random);
      ASSERT_TRUE(platform::WaitForPresentedFrames(wanted, WAIT_BOUND_MS));
    }
    if (baselineKib < 0 && platform::PresentedFrameCount() >= SOAK_BASELINE_FRAMES) {
      baselineKib = SettledResidentKib();
    }
  }
  const long finalKib = SettledResidentKib();
  const std::uint64_t frames = platform::PresentedFrameCount();
  EXPECT_GT(debugLines.load(), static_cast<std::uint64_t>(actions) / 10);

  // End as a user would, with the worker running.
  if (appState.capturing.load() == 0) {
    ASSERT_TRUE(PressKey('C'));
  }
  ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));
  EXPECT_EQ(platform::GetLiveObjectCounts(), platform::LiveObjectCounts{});
  EXPECT_EQ(appState.frameBuffer, nullptr);
  EXPECT_EQ(appState.cameraDevice, nullptr);

  std::printf(
      "soak: %llu frames, %d actions; VmRSS %ld KiB after frame %llu, %ld KiB at the end "
      "(growth %+ld KiB, bound %ld KiB)\n",
      static_cast<unsigned long long>(frames), actions, baselineKib,
      static_cast<unsigned long long>(SOAK_BASELINE_FRAMES), finalKib, finalKib - baselineKib,
      SOAK_GROWTH_BOUND_KIB);
  ASSERT_GT(baselineKib, 0) << "VmRSS could not be read from /proc/self/status";
  EXPECT_LT(finalKib - baselineKib, SOAK_GROWTH_BOUND_KIB);
}

}  // namespace
}  // namespace tooltest
