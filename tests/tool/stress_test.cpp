// Thousands of random button and key actions while capturing: never two
// workers, one user of the frame buffer at a time, every read of the size
// last applied, and nothing alive once the tool has ended.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <tool_fixture.h>

namespace tooltest {
namespace {

class StressTest : public ToolTest {};

struct RandomAction {
  bool isKey;
  int code;
};

// Every button and key but the two quits, which end the run, and one key the
// tool does not know.
constexpr RandomAction RANDOM_ACTIONS[] = {
    {false, IDC_CAPTURE}, {false, IDC_STOP}, {false, IDC_SHOT}, {false, IDC_PLUS},
    {false, IDC_MINUS},   {false, IDC_RGB},  {false, IDC_YUV},  {true, 'C'},
    {true, 'P'},          {true, 'S'},       {true, VK_OEM_2},  {true, VK_OEM_6},
    {true, 'A'},
};

TEST_F(StressTest, RandomActionsWhileCapturingKeepEveryWorkerGuarantee) {
  constexpr int ACTIONS = 3000;
  constexpr int BATCH = 10;  // posted at once, then waited for
  appState.resolutionIndex = 0;
  appState.width.store(88);
  appState.height.store(72);
  std::vector<BYTE> frame(1280 * 1024 * 2);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    frame[i] = static_cast<BYTE>(i * 7);
  }
  camera.SetFrame(std::move(frame));
  ASSERT_TRUE(StartTool());
  ASSERT_TRUE(PressKey('C'));

  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(RANDOM_ACTIONS) - 1);
  std::size_t shots = 0;
  for (int done = 0; done < ACTIONS; done += BATCH) {
    for (int i = 0; i < BATCH; ++i) {
      const RandomAction action = RANDOM_ACTIONS[pick(random)];
      shots += !action.isKey && action.code == IDC_SHOT ? 1 : 0;
      ASSERT_TRUE(action.isKey ? PostKeyPress(action.code) : PostClick(action.code));
    }
    ASSERT_TRUE(WaitForInputHandled());
  }
  ASSERT_TRUE(PressKey('C'));  // end with a worker running
  ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));

  ExpectWorkersOneAfterAnother();
  EXPECT_FALSE(camera.GateTimedOut());
  EXPECT_EQ(platform::GetLiveObjectCounts(), platform::LiveObjectCounts{});
  EXPECT_EQ(camera.OpenCount(), 1);
  EXPECT_EQ(camera.CloseCount(), 1);
  EXPECT_EQ(camera.ReadsActiveAtClose(), 0);
  EXPECT_EQ(appState.fillValue.load(), 10 * static_cast<std::int32_t>(camera.ReadCount() - shots));

  // Requests in the order they came: a read on the UI thread or a size change
  // never met a read in progress, and every read was of the size last applied.
  DWORD frameBytes = 88 * 72 * 2;
  DWORD pendingBytes = frameBytes;
  std::size_t uiReads = 0;
  std::size_t workerReads = 0;
  for (const CameraRequest& request : camera.Requests()) {
    const bool fromUi = request.thread == ui.Id();
    if (request.code == IOCTL_CAMERA_READ_FRAME) {
      ASSERT_EQ(request.outputSize, frameBytes);
      if (fromUi) {
        ASSERT_EQ(request.readsActiveAtEntry, 0);
        ++uiReads;
      } else {
        ++workerReads;
      }
    } else if (request.code == IOCTL_CAMERA_SET_PROPERTY &&
               PropertyOf(request).property == CAMERA_PROP_RESOLUTION) {
      ASSERT_EQ(request.readsActiveAtEntry, 0);
      pendingBytes = PropertyOf(request).value1 * PropertyOf(request).value2 * 2;
    } else if (request.code == IOCTL_CAMERA_APPLY) {
      ASSERT_EQ(request.readsActiveAtEntry, 0);
      frameBytes = pendingBytes;
    }
  }
  EXPECT_GT(uiReads, 0u);
  EXPECT_GT(workerReads, 0u);
  EXPECT_GT(WorkerSpans().size(), 1u);
}

}  // namespace
}  // namespace tooltest
