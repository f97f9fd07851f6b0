// The capture worker's life: at most one worker, a stop always ends it, and
// nothing on the UI thread touches the frame buffer, the frame size, the
// device or the window while a stopping worker is inside its last frame.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <frame_capture.h>
#include <tool_fixture.h>

namespace tooltest {
namespace {

// Drives the tool with keys and clicks while the camera's gate holds the capture worker at a known
// point, then checks from logged sequence numbers which thread acted first. The usual path is to
// set the size, start the tool, close the gate, press C, post the input under test, wait for the
// capturing flag to clear and open the gate. That input is posted without waiting, because the UI
// thread may be blocked until the worker is released. Fault callbacks that return false let the
// call go ahead and serve only to observe or change state at that moment.
class CaptureWorkerTest : public ToolTest {
 protected:
  // The three values belong together as row 0 of the size table. A read at this size asks for 88 *
  // 72 * 2 = 12672 bytes.
  void UseSmallestSize() {
    appState.resolutionIndex = 0;
    appState.width.store(88);
    appState.height.store(72);
  }

  // Holds the worker inside its first read.
  void StartWorkerHeldInItsFirstRead() {
    // The gate must close before the key is pressed, or the first read could pass it. The wait
    // below is for a total of one read, so this helper needs a camera that has had none since
    // Activate.
    camera.CloseGate();
    ASSERT_TRUE(PressKey('C'));
    ASSERT_TRUE(camera.WaitForReads(1, WAIT_BOUND_MS));
    ASSERT_EQ(appState.capturing.load(), 1);
  }

  // The UI thread has cleared the flag, so it is now at (or past) the point
  // where it must wait for the held worker; then the worker may go on.
  void ReleaseWorkerOnceStopped() {
    // Opening the gate sooner could let the worker finish before the stop was handled, and the
    // test would then pass without the UI thread ever having to wait.
    ASSERT_TRUE(WaitUntil([] { return appState.capturing.load() == 0; }));
    camera.OpenGate();
  }
};

TEST_F(CaptureWorkerTest, TheFlagIsRaisedBeforeTheWorkerIsCreated) {
  // Starts at -1 so that a callback that never ran cannot be mistaken for a flag seen as 0.
  std::atomic<int> flagAtCreation{-1};
  platform::SetFault(platform::Fault::CreateThread, [&] {
    // Runs inside the CreateThread call, so it sees the flag as it stands just before the worker
    // exists.
    flagAtCreation.store(appState.capturing.load());
    return false;
  });
  UseSmallestSize();
  ASSERT_TRUE(StartTool());
  ASSERT_TRUE(PressKey('C'));
  EXPECT_EQ(flagAtCreation.load(), 1);
  ASSERT_TRUE(Click(IDC_STOP));
  ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));
}

TEST_F(CaptureWorkerTest, TheWorkerReadsAtTheLowestPriorityAndTheUiThreadAtItsOwn) {
  UseSmallestSize();
  ASSERT_TRUE(StartTool());
  ASSERT_TRUE(PressKey('C'));
  // Waiting for two reads gives at least two priority samples, so a priority set only after the
  // first frame would be noticed.
  ASSERT_TRUE(camera.WaitForReads(2, WAIT_BOUND_MS));
  // P stops the worker, waits for it and then reads once itself, which supplies the single UI read
  // compared below.
  ASSERT_TRUE(PressKey('P'));
  ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));
  const std::vector<CameraRequest> reads = WorkerReads();
  ASSERT_GE(reads.size(), 2u);
  for (const CameraRequest& read : reads) {
    // Windows CE priorities run from 0, the highest, to 255, the lowest.
    EXPECT_EQ(read.priority, 255);
  }
  const std::vector<CameraRequest> uiReads = UiRequests();
  ASSERT_EQ(uiReads.size(), 1u);
  EXPECT_NE(uiReads[0].priority, 255);
}

TEST_F(CaptureWorkerTest, TwoStartsBeforeTheWorkerBeganGiveOneWorker) {
  std::atomic<int> created{0};
  platform::SetFault(platform::Fault::CreateThread, [&] {
    created.fetch_add(1);
    return false;
  });
  UseSmallestSize();
  ASSERT_TRUE(StartTool());
  // Each pair posts both inputs before anything waits, so the second start can be handled before
  // the new worker has run at all.
  const struct {
    const char* name;
    bool (*post)();
  } pairs[] = {
      {"C C", [] { return PostKeyPress('C') && PostKeyPress('C'); }},
      {"capture capture", [] { return PostClick(IDC_CAPTURE) && PostClick(IDC_CAPTURE); }},
      {"C capture", [] { return PostKeyPress('C') && PostClick(IDC_CAPTURE); }},
  };
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair.name);
    // Cleared for each pair, so a count of 1 below means that the second start created no thread.
    created.store(0);
    ASSERT_TRUE(pair.post());
    ASSERT_TRUE(WaitForInputHandled());
    EXPECT_EQ(created.load(), 1);
    ASSERT_TRUE(PressKey('P'));  // stops the worker and waits for it
  }
  ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));
  // Three pairs with one worker each give three thread serials. A worker stopped before it began
  // is counted too, because it still reads one frame.
  EXPECT_EQ(WorkerSpans().size(), 3u);
  ExpectWorkersOneAfterAnother();
}

TEST_F(CaptureWorkerTest, CaptureStopCaptureAtOnceNeverGivesTwoWorkers) {
  // The callback fills the vector on the thread that creates the worker, while the test thread
  // reads it at the end.
  std::mutex mutex;
  std::vector<int> activeReadsAtCreation;
  platform::SetFault(platform::Fault::CreateThread, [&] {
    std::lock_guard lock(mutex);
    // Samples how many reads are inside the driver at each creation. Anything but 0 would mean
    // that the previous worker was still using the frame buffer.
    activeReadsAtCreation.push_back(camera.ActiveReads());
    return false;
  });
  UseSmallestSize();
  ASSERT_TRUE(StartTool());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // All three are queued together, so the second C is handled right after the stop, when the
    // first worker may still be in its frame.
    ASSERT_TRUE(PostKeyPress('C') && PostKeyPress('S') && PostKeyPress('C'));
    ASSERT_TRUE(WaitForInputHandled());
    const std::size_t readsSoFar = camera.ReadCount();
    // Five more reads show that the second worker keeps running and was not ended by the S meant
    // for the first.
    ASSERT_TRUE(camera.WaitForReads(readsSoFar + 5, WAIT_BOUND_MS));
    ASSERT_TRUE(PressKey('P'));
  }
  ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));
  // Each of the 3 rounds creates 2 workers, one for each C, which makes 6.
  EXPECT_EQ(WorkerSpans().size(), 6u);
  ExpectWorkersOneAfterAnother();
  std::lock_guard lock(mutex);
  for (const int active : activeReadsAtCreation) {
    EXPECT_EQ(active, 0);  // the stopped worker had left before the next began
  }
}

TEST_F(CaptureWorkerTest, TheWorkerEndsWithExitCodeOne) {
  UseSmallestSize();
  ASSERT_TRUE(StartTool());
  for (const bool stopWhileRunning : {false, true}) {
    SCOPED_TRACE(stopWhileRunning ? "stopped inside its first read" : "stopped before it began");
    // The count runs on through both rounds: it is 0 before the first and 1 before the second, and
    // each worker adds exactly one read.
    const std::size_t readsBefore = camera.ReadCount();
    // The test calls the worker's routine directly, so it must set the flag that StartCapture
    // would have raised. With 0 the routine still reads one frame before it looks at the flag.
    appState.capturing.store(stopWhileRunning ? 1 : 0);
    if (stopWhileRunning) {
      // Holding the read makes sure that the flag is cleared while the worker is inside its frame
      // and not between two frames.
      camera.CloseGate();
    }
    // The worker's routine on a thread of its own, as StartCapture creates it.
    HANDLE worker = CreateThread(nullptr, 0, CaptureThread, nullptr, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    if (stopWhileRunning) {
      ASSERT_TRUE(camera.WaitForReads(readsBefore + 1, WAIT_BOUND_MS));
      appState.capturing.store(0);
      camera.OpenGate();
    }
    ASSERT_EQ(WaitForSingleObject(worker, WAIT_BOUND_MS), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    EXPECT_TRUE(GetExitCodeThread(worker, &exitCode));
    EXPECT_EQ(exitCode, 1u);
    EXPECT_EQ(camera.ReadCount(), readsBefore + 1);  // the frame in progress, and no other
    CloseHandle(worker);
  }
  ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));
}

TEST_F(CaptureWorkerTest, StopBeforeTheWorkersFirstFrameEndsItAfterThatFrame) {
  // A stop that lands between the start and the worker's first frame.
  platform::SetFault(platform::Fault::CreateThread, [] {
    // Clears the flag after the start has raised it and before the worker exists, a gap that key
    // presses could not hit reliably.
    appState.capturing.store(0);
    return false;
  });
  UseSmallestSize();
  ASSERT_TRUE(StartTool());
  ASSERT_TRUE(PressKey('C'));
  ASSERT_TRUE(platform::WaitForPresentedFrames(1, WAIT_BOUND_MS));  // it presents one frame
  // Still 0 after a presented frame: neither the rest of the start nor the worker raised the flag
  // again.
  EXPECT_EQ(appState.capturing.load(), 0);
  ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));
  // Checked after the join, when no worker can add to the counts.
  EXPECT_EQ(camera.ReadCount(), 1u);
  EXPECT_EQ(platform::PresentedFrameCount(), 1u);
}

TEST_F(CaptureWorkerTest, StopDuringTheFirstFrameEndsTheWorker) {
  UseSmallestSize();
  ASSERT_TRUE(StartTool());
  StartWorkerHeldInItsFirstRead();
  // Click waits until the input is handled while the read is still held, so this also requires
  // that Stop itself does not wait for the worker.
  ASSERT_TRUE(Click(IDC_STOP));
  camera.OpenGate();
  ASSERT_TRUE(platform::WaitForPresentedFrames(1, WAIT_BOUND_MS));
  // The worker is gone: a capture on the UI thread is the only next read.
  ASSERT_TRUE(PressKey('P'));
  ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));
  // One read from the worker and one from P. A worker that had missed the stop could have added
  // more.
  ASSERT_EQ(camera.ReadCount(), 2u);
  EXPECT_EQ(camera.Requests()[1].thread, ui.Id());
  EXPECT_FALSE(camera.GateTimedOut());
}

// The post function only queues the input and returns false if that failed. It must not wait for
// handling, since the gate opens only after it returns.
struct UiCaptureCase {
  const char* name;
  std::function<bool()> post;
};

TEST_F(CaptureWorkerTest, PAndShotWaitForTheStoppingWorkerToLeaveItsFrame) {
  const UiCaptureCase cases[] = {
      {"P", [] { return PostKeyPress('P'); }},
      {"shot", [] { return PostClick(IDC_SHOT); }},
  };
  for (const UiCaptureCase& each : cases) {
    SCOPED_TRACE(each.name);
    // Each case needs a camera without earlier reads, because the helper waits for a total of one
    // and the log must hold exactly two.
    ResetAll();
    UseSmallestSize();
    ASSERT_TRUE(StartTool());
    StartWorkerHeldInItsFirstRead();
    ASSERT_TRUE(each.post());
    ReleaseWorkerOnceStopped();
    ASSERT_TRUE(WaitForInputHandled());

    const std::vector<CameraRequest> requests = camera.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const CameraRequest& worker = requests[0];
    // This local hides the fixture's ui, so the UI thread's id is reached through this->ui.
    const CameraRequest& ui = requests[1];
    EXPECT_NE(worker.thread, this->ui.Id());
    EXPECT_EQ(ui.thread, this->ui.Id());
    // The UI thread's read came after the worker's last frame was read and drawn.
    EXPECT_EQ(ui.readsActiveAtEntry, 0);
    EXPECT_GT(ui.enterSequence, worker.exitSequence);
    // The exit number proves only that the worker's read was over. One presented frame at entry
    // proves that it had drawn its picture as well.
    EXPECT_EQ(ui.presentedAtEntry, 1u);
    EXPECT_EQ(camera.MaxActiveReads(), 1);
    ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));
    EXPECT_FALSE(camera.GateTimedOut());
  }
}

TEST_F(CaptureWorkerTest, SizeStepWaitsForTheStoppingWorkerToLeaveItsFrame) {
  const struct {
    const char* name;
    // Row 3 is 320 x 240, so the held read asks for 320 * 240 * 2 = 153600 bytes. Minus and / go
    // to row 2, 176 wide; plus and ] go to row 4, 352 wide.
    std::uint32_t startRow;
    std::function<bool()> post;
    std::uint32_t endRow;
  } cases[] = {
      {"-", 3, [] { return PostClick(IDC_MINUS); }, 2},
      {"/", 3, [] { return PostKeyPress(VK_OEM_2); }, 2},
      {"+", 3, [] { return PostClick(IDC_PLUS); }, 4},
      {"]", 3, [] { return PostKeyPress(VK_OEM_6); }, 4},
  };
  // Expected sizes by row, kept here so that a changed table in the tool makes the test fail.
  const std::int32_t widths[] = {88, 160, 176, 320, 352, 640, 1280};
  const std::int32_t heights[] = {72, 120, 144, 240, 288, 480, 1024};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    ResetAll();
    appState.resolutionIndex = each.startRow;
    appState.width.store(widths[each.startRow]);
    appState.height.store(heights[each.startRow]);
    ASSERT_TRUE(StartTool());
    StartWorkerHeldInItsFirstRead();
    // S clears the flag without waiting, so the wait for the held worker falls to the size step
    // behind it.
    ASSERT_TRUE(PostKeyPress('S') && each.post());
    // The size must not change under the worker that is still in its frame.
    EXPECT_EQ(appState.width.load(), widths[each.startRow]);
    ReleaseWorkerOnceStopped();
    ASSERT_TRUE(WaitForInputHandled());

    const std::vector<CameraRequest> requests = camera.Requests();
    // The worker's held read, the new size and its apply. A second read would mean that the worker
    // had outlived the stop.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].code, IOCTL_CAMERA_READ_FRAME);
    EXPECT_EQ(requests[0].outputSize,
              static_cast<DWORD>(widths[each.startRow] * heights[each.startRow] * 2));
    EXPECT_EQ(requests[1].code, IOCTL_CAMERA_SET_PROPERTY);
    EXPECT_EQ(PropertyOf(requests[1]).value1, static_cast<DWORD>(widths[each.endRow]));
    EXPECT_EQ(requests[2].code, IOCTL_CAMERA_APPLY);
    // The driver hears of the new size only after the read at the old size has returned.
    EXPECT_GT(requests[1].enterSequence, requests[0].exitSequence);
    EXPECT_EQ(requests[1].presentedAtEntry, 1u);
    EXPECT_EQ(appState.resolutionIndex, each.endRow);
    EXPECT_EQ(appState.width.load(), widths[each.endRow]);
    ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));
    EXPECT_FALSE(camera.GateTimedOut());
  }
}

TEST_F(CaptureWorkerTest, ClosingTheWindowWhileCapturingDropsTheWorkersFrameSafely) {
  UseSmallestSize();
  ASSERT_TRUE(StartTool());
  StartWorkerHeldInItsFirstRead();
  ASSERT_TRUE(platform::PostCloseRequest());
  // The window must be gone before the gate opens, or the worker could still draw into it and
  // present a frame.
  ASSERT_TRUE(WaitUntil([] { return platform::GetMainWindow() == nullptr; }));
  camera.OpenGate();
  ASSERT_EQ(ui.Join(), std::optional<int>(0));
  // The window was gone before the worker drew: its frames were dropped.
  EXPECT_EQ(platform::PresentedFrameCount(), 0u);
  // The test does not fix when the flag is cleared, so the worker may read again after its
  // release. Only the held read is certain.
  EXPECT_GE(camera.ReadCount(), 1u);
  // Compared with all counts at zero once WinMain has returned, so a thread, window or other
  // counted object left behind fails here.
  EXPECT_EQ(platform::GetLiveObjectCounts(), platform::LiveObjectCounts{});
  EXPECT_FALSE(camera.GateTimedOut());
}

TEST_F(CaptureWorkerTest, ClosingTheWindowWhileTheWorkerRunsFreelyIsSafe) {
  UseSmallestSize();
  ASSERT_TRUE(StartTool());
  ASSERT_TRUE(PressKey('C'));
  // Without the gate the close can land at any point of the worker's loop. Three frames show that
  // the loop is turning.
  ASSERT_TRUE(platform::WaitForPresentedFrames(3, WAIT_BOUND_MS));
  ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));
  EXPECT_EQ(platform::GetLiveObjectCounts(), platform::LiveObjectCounts{});
}

TEST_F(CaptureWorkerTest, ShutdownWaitsForTheWorkerBeforeClosingTheDeviceAndFreeingTheBuffer) {
  const struct {
    const char* name;
    std::function<bool()> post;
  } endings[] = {
      {"Q", [] { return PostKeyPress('Q'); }},
      {"Quit", [] { return PostClick(IDC_QUIT); }},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.name);
    ResetAll();
    // The worker's GetDC comes after its read, when it draws the frame.
    std::mutex mutex;
    std::vector<std::uint64_t> workerDraws;
    std::thread::id uiId;
    // Notes a number for each GetDC outside the UI thread. It comes from the same sequence as the
    // camera's close and WinMain's return, so the three can be compared.
    platform::SetFault(platform::Fault::GetDC, [&] {
      std::lock_guard lock(mutex);
      if (std::this_thread::get_id() != uiId) {
        workerDraws.push_back(NextEventSequence());
      }
      return false;
    });
    camera.SetFrame(std::vector<BYTE>(88 * 72 * 2, 0x80));
    UseSmallestSize();
    RunTool();
    {
      std::lock_guard lock(mutex);
      // The id is known only once the thread has started, so it is stored under the lock that the
      // callback takes to read it.
      uiId = ui.Id();
    }
    ASSERT_TRUE(ui.WaitForMainWindow());
    StartWorkerHeldInItsFirstRead();
    ASSERT_TRUE(ending.post());
    ReleaseWorkerOnceStopped();
    ASSERT_EQ(ui.Join(), std::optional<int>(0));

    ASSERT_EQ(camera.CloseCount(), 1);
    // Zero reads inside at the close, together with the exit number below, shows that the device
    // outlived the worker's last read.
    EXPECT_EQ(camera.ReadsActiveAtClose(), 0);
    const std::vector<CameraRequest> reads = WorkerReads();
    ASSERT_FALSE(reads.empty());
    EXPECT_LT(reads.back().exitSequence, camera.CloseSequence());
    std::lock_guard lock(mutex);
    ASSERT_FALSE(workerDraws.empty());
    // The draw follows the read, so this is the stricter check: the worker had begun to draw its
    // last frame before the device closed.
    EXPECT_LT(workerDraws.back(), camera.CloseSequence());
    EXPECT_LT(workerDraws.back(), ui.ReturnSequence());
    platform::LiveObjectCounts counts = platform::GetLiveObjectCounts();
    counts.windows = 0;  // quitting ends the loop only
    EXPECT_EQ(counts, platform::LiveObjectCounts{});
    EXPECT_FALSE(camera.GateTimedOut());
  }
}

TEST_F(CaptureWorkerTest, FailedThreadCreationLeavesTheFlagClearAndCaptureWorksLater) {
  UseSmallestSize();
  ASSERT_TRUE(StartTool());
  // Only the next creation fails: the click on Capture further down succeeds with no call to lift
  // the fault.
  platform::FailCalls(platform::Fault::CreateThread);
  ASSERT_TRUE(PressKey('C'));
  // The flag goes up before the thread is created, so a failed creation has to take it down again,
  // or the tool would count as capturing with no worker.
  EXPECT_EQ(appState.capturing.load(), 0);
  EXPECT_EQ(appState.captureThread, nullptr);
  EXPECT_EQ(platform::GetLiveObjectCounts().threads, 0u);
  EXPECT_EQ(camera.ReadCount(), 0u);

  // The retry happens in the same run, which shows that the failure left nothing behind that
  // blocks a new start.
  ASSERT_TRUE(Click(IDC_CAPTURE));
  EXPECT_EQ(appState.capturing.load(), 1);
  ASSERT_TRUE(platform::WaitForPresentedFrames(1, WAIT_BOUND_MS));
  ASSERT_TRUE(Click(IDC_STOP));
  ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));
  EXPECT_GE(WorkerReads().size(), 1u);
  EXPECT_EQ(platform::GetLiveObjectCounts(), platform::LiveObjectCounts{});
}

}  // namespace
}  // namespace tooltest
