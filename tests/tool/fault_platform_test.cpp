// Every platform failure the tool can meet, one row each: the start-up steps
// end with their box and exit code, and after start-up the tool keeps running
// through a failed thread start, failed drawing calls on either thread and a
// camera that refuses every request, leaving nothing behind.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <app_state.h>
#include <camera_core/camera_drivers.h>
#include <frame_capture.h>
#include <tool_fixture.h>

namespace tooltest {
namespace {

using platform::Fault;

constexpr std::uint64_t FAULT_WORKER_READS = 3;

class PlatformFaultTest : public ToolTest {
 protected:
  void TearDown() override {
    ToolTest::TearDown();
    DeactivateCamera();
  }

  // The recording camera delivers a frame of the smallest size, so drawn and
  // dropped frames are told apart on the screen and every frame is quick.
  void UseSmallFrames() {
    appState.resolutionIndex = 0;
    appState.width.store(88);
    appState.height.store(72);
    std::vector<BYTE> frame(88 * 72 * 2);
    for (std::size_t at = 0; at < frame.size(); ++at) {
      frame[at] = static_cast<BYTE>(at * 13 + 1);
    }
    camera.SetFrame(std::move(frame));
  }

  std::function<bool()> OnUiThread() const {
    return [ui = ui.Id()] { return std::this_thread::get_id() == ui; };
  }
  std::function<bool()> OffUiThread() const {
    return [ui = ui.Id()] { return std::this_thread::get_id() != ui; };
  }

  // The worker's drawing fails: it keeps reading and dropping its frames,
  // stops when told, and a frame on the UI thread is drawn again.
  void ExpectWorkerFramesDropped(Fault fault) {
    const platform::LiveObjectCounts counts = platform::GetLiveObjectCounts();
    const std::uint64_t presented = platform::PresentedFrameCount();
    const platform::ScreenImage before = platform::CaptureScreen();
    platform::SetFault(fault, OffUiThread());
    ASSERT_TRUE(PressKey('C'));
    ASSERT_TRUE(camera.WaitForReads(FAULT_WORKER_READS, WAIT_BOUND_MS));
    ASSERT_TRUE(PressKey('S'));
    // P waits for the stopping worker, then draws on the UI thread.
    ASSERT_TRUE(PressKey('P'));
    platform::ClearFaults();
    EXPECT_GE(WorkerReads().size(), FAULT_WORKER_READS);
    EXPECT_EQ(platform::PresentedFrameCount(), presented + 1);
    EXPECT_NE(platform::CaptureScreen().pixels, before.pixels);
    EXPECT_EQ(platform::GetLiveObjectCounts(), counts);
    EXPECT_EQ(appState.capturing.load(), 0);
  }

  // A capture on the UI thread whose drawing fails: read, not drawn, nothing
  // left behind; the next one is drawn.
  void ExpectUiFrameDropped(Fault fault) {
    const platform::LiveObjectCounts counts = platform::GetLiveObjectCounts();
    const std::uint64_t presented = platform::PresentedFrameCount();
    const platform::ScreenImage before = platform::CaptureScreen();
    platform::SetFault(fault, OnUiThread());
    ASSERT_TRUE(PressKey('P'));
    platform::ClearFaults();
    EXPECT_EQ(camera.ReadCount(), 1u);
    EXPECT_EQ(appState.fillValue.load(), FILL_STEP);
    EXPECT_EQ(platform::PresentedFrameCount(), presented);
    EXPECT_EQ(platform::CaptureScreen().pixels, before.pixels);
    EXPECT_EQ(platform::GetLiveObjectCounts(), counts);
    ASSERT_TRUE(PressKey('P'));
    EXPECT_EQ(platform::PresentedFrameCount(), presented + 1);
    EXPECT_NE(platform::CaptureScreen().pixels, before.pixels);
  }

  // A failed thread start leaves `capturing` at 0 and no worker; a later
  // start works.
  void ExpectCaptureStartsAgainAfterAFailedThread() {
    const platform::LiveObjectCounts counts = platform::GetLiveObjectCounts();
    platform::FailCalls(Fault::CreateThread);
    ASSERT_TRUE(PressKey('C'));
    EXPECT_EQ(appState.capturing.load(), 0);
    EXPECT_EQ(platform::GetLiveObjectCounts(), counts);
    EXPECT_EQ(camera.ReadCount(), 0u);
    ASSERT_TRUE(PressKey('C'));
    EXPECT_EQ(appState.capturing.load(), 1);
    ASSERT_TRUE(camera.WaitForReads(FAULT_WORKER_READS, WAIT_BOUND_MS));
    ASSERT_TRUE(Click(IDC_STOP));
    ASSERT_TRUE(PressKey('P'));
    EXPECT_GE(WorkerReads().size(), FAULT_WORKER_READS);
    EXPECT_GT(platform::PresentedFrameCount(), FAULT_WORKER_READS);
    EXPECT_EQ(platform::GetLiveObjectCounts(), counts);
  }

  // Every request to the camera is refused: the settings still take their
  // new values in the program state, and every frame shows the fill.
  void UseSimCamera() {
    camera.Deactivate();
    ASSERT_TRUE(ActivateSimCamera(SimCameraOptions{0, 0}, nullptr));
  }
  void ExpectEveryRefusedRequestKeepsTheToolRunning() {
    SetCameraRequestFault([](DWORD) { return true; });
    ASSERT_TRUE(PressKey(VK_OEM_6));
    ASSERT_TRUE(Click(IDC_RGB));
    ASSERT_TRUE(PressKey('P'));
    EXPECT_EQ(appState.resolutionIndex, 1u);
    EXPECT_EQ(appState.width.load(), 160);
    EXPECT_EQ(appState.height.load(), 120);
    EXPECT_EQ(appState.displayFormat.load(), CAMERA_FORMAT_RGB);
    // The RGB copy of the first fill, 10, one byte on: pixel 0 has only its
    // high byte, the last pixel nothing, every other 0x0A0A.
    const int right = 160 - 1;
    const int bottom = PICTURE_TOP + 120 - 1;
    platform::ScreenImage screen = platform::CaptureScreen();
    EXPECT_EQ(screen.At(0, PICTURE_TOP), 0x0A00);
    EXPECT_EQ(screen.At(1, PICTURE_TOP), 0x0A0A);
    EXPECT_EQ(screen.At(right - 1, bottom), 0x0A0A);
    EXPECT_EQ(screen.At(right, bottom), 0);

    const std::uint64_t presented = platform::PresentedFrameCount();
    ASSERT_TRUE(PressKey('C'));
    ASSERT_TRUE(platform::WaitForPresentedFrames(presented + FAULT_WORKER_READS, WAIT_BOUND_MS));
    ASSERT_TRUE(PressKey('P'));
    const int fill = appState.fillValue.load() & 0xFF;
    screen = platform::CaptureScreen();
    EXPECT_EQ(screen.At(1, PICTURE_TOP), static_cast<std::uint16_t>(fill << 8 | fill));
    EXPECT_EQ(screen.At(right - 1, bottom), static_cast<std::uint16_t>(fill << 8 | fill));
  }
};

struct PlatformFaultCase {
  const char* name;
  // Before the tool starts; null: nothing.
  std::function<void()> beforeStart;
  // While the tool runs; null: start-up fails and the tool ends by itself.
  std::function<void()> whileRunning;
  const wchar_t* boxText;  // null: no box
  int exitCode;
};

TEST_F(PlatformFaultTest, EveryFailureEndsWithItsCodeOrKeepsTheToolRunningLeavingNothing) {
  const PlatformFaultCase cases[] = {
      {"frame buffer", [] { platform::FailCalls(Fault::LocalAlloc); }, nullptr,
       L"Could not allocate memory for picture", APP_EXIT_NO_FRAME_BUFFER},
      {"no camera driver", [this] { camera.Deactivate(); }, nullptr,
       L"Could not load camera driver", APP_EXIT_NO_CAMERA},
      {"window class", [] { platform::FailCalls(Fault::RegisterClass); }, nullptr,
       L"Could not register Window-class", APP_EXIT_NO_WINDOW_CLASS},
      {"main window", [] { platform::FailCalls(Fault::CreateWindow); }, nullptr, nullptr,
       APP_EXIT_NO_WINDOW},
      {"capture thread", nullptr, [this] { ExpectCaptureStartsAgainAfterAFailedThread(); }, nullptr,
       0},
      {"GetDC on the worker", nullptr, [this] { ExpectWorkerFramesDropped(Fault::GetDC); }, nullptr,
       0},
      {"GetDC on the UI thread", nullptr, [this] { ExpectUiFrameDropped(Fault::GetDC); }, nullptr,
       0},
      {"CreateDIBSection on the worker", nullptr,
       [this] { ExpectWorkerFramesDropped(Fault::CreateDIBSection); }, nullptr, 0},
      {"CreateDIBSection on the UI thread", nullptr,
       [this] { ExpectUiFrameDropped(Fault::CreateDIBSection); }, nullptr, 0},
      {"CreateCompatibleDC on the worker", nullptr,
       [this] { ExpectWorkerFramesDropped(Fault::CreateCompatibleDC); }, nullptr, 0},
      {"CreateCompatibleDC on the UI thread", nullptr,
       [this] { ExpectUiFrameDropped(Fault::CreateCompatibleDC); }, nullptr, 0},
      {"every camera request refused", [this] { UseSimCamera(); },
       [this] { ExpectEveryRefusedRequestKeepsTheToolRunning(); }, nullptr, 0},
  };
  for (const PlatformFaultCase& each : cases) {
    SCOPED_TRACE(each.name);
    DeactivateCamera();
    ResetAll();
    UseSmallFrames();
    if (each.beforeStart) {
      each.beforeStart();
    }
    std::optional<int> exitCode;
    if (each.whileRunning) {
      ASSERT_TRUE(StartTool());
      each.whileRunning();
      platform::ClearFaults();
      exitCode = CloseAndJoin();
    } else {
      RunTool();
      exitCode = ui.Join();
    }
    ASSERT_TRUE(exitCode.has_value());
    EXPECT_EQ(*exitCode, each.exitCode);

    ExpectOnlyErrorBox(each.boxText);
    EXPECT_EQ(appState.frameBuffer, nullptr);
    EXPECT_EQ(appState.cameraDevice, nullptr);
    EXPECT_EQ(appState.capturing.load(), 0);
    EXPECT_TRUE(platform::ListWindows().empty());
    EXPECT_EQ(platform::GetLiveObjectCounts(), platform::LiveObjectCounts{});
  }
}

}  // namespace
}  // namespace tooltest
