// Start-up, its failures and their boxes and exit codes, shutdown, and the
// main window as it first appears.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <tool_fixture.h>

namespace tooltest {
namespace {

using platform::Fault;

// Most of these tests start the tool through the fixture, look at its state from the test's
// thread, and then end it and join its UI thread; live object and camera close counts are read
// only after that join, when the shutdown has run. The failure cases arrange a fault first and
// expect the tool to end by itself. The last two tests start no tool: they call MainWndProc
// directly, so its result and effects can be checked on the same thread.
class StartupTest : public ToolTest {};

struct StartupFailureCase {
  const char* name;
  std::function<void(RecordingCamera&)> arrange;
  const wchar_t* boxText;  // null: no box
  int exitCode;
};

TEST_F(StartupTest, EachFailureShowsItsOneBoxAndEndsWithItsCodeLeavingNothing) {
  const StartupFailureCase cases[] = {
      {"frame buffer", [](RecordingCamera&) { platform::FailCalls(Fault::LocalAlloc); },
       L"Could not allocate memory for picture", -3},
      {"no camera driver", [](RecordingCamera& camera) { camera.Deactivate(); },
       L"Could not load camera driver", -4},
      {"window class", [](RecordingCamera&) { platform::FailCalls(Fault::RegisterClass); },
       L"Could not register Window-class", -1},
      {"main window", [](RecordingCamera&) { platform::FailCalls(Fault::CreateWindow); }, nullptr,
       -2},
  };
  for (const StartupFailureCase& each : cases) {
    SCOPED_TRACE(each.name);
    // Resetting comes before arranging, so that no state of the row before, such as its logged
    // box, counts against this one.
    ResetAll();
    each.arrange(camera);
    RunTool();
    // Nothing is posted to close the tool here: a failed start has to end the thread without help.
    const std::optional<int> exitCode = ui.Join();
    ASSERT_TRUE(exitCode.has_value());
    EXPECT_EQ(*exitCode, each.exitCode);

    ExpectOnlyErrorBox(each.boxText);
    EXPECT_TRUE(platform::ListWindows().empty());
    EXPECT_EQ(platform::GetLiveObjectCounts(), platform::LiveObjectCounts{});
    // Compared with each other, not with a fixed number, so the check holds whether the row fails
    // before or after the camera is opened.
    EXPECT_EQ(camera.OpenCount(), camera.CloseCount());
  }
}

TEST_F(StartupTest, TheCameraIsOpenedOnceAndSentNothingAtStartUp) {
  ASSERT_TRUE(StartTool());
  EXPECT_EQ(camera.OpenCount(), 1);
  EXPECT_TRUE(camera.Requests().empty());
  EXPECT_EQ(appState.width.load(), 1280);
  EXPECT_EQ(appState.height.load(), 1024);
  // Index 6 goes with 1280 x 1024, as index 0 goes with 88 x 72 in the stress test.
  EXPECT_EQ(appState.resolutionIndex, 6u);
  EXPECT_EQ(appState.displayFormat.load(), 0x422u);
  EXPECT_EQ(appState.fillValue.load(), 0);
  EXPECT_EQ(appState.capturing.load(), 0);
  ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));
}

TEST_F(StartupTest, ClosingTheIdleWindowEndsWithZeroAndReleasesEverything) {
  ASSERT_TRUE(StartTool());
  ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));
  EXPECT_TRUE(platform::MessageBoxLog().empty());
  EXPECT_TRUE(platform::ListWindows().empty());
  EXPECT_EQ(platform::GetLiveObjectCounts(), platform::LiveObjectCounts{});
  EXPECT_EQ(camera.CloseCount(), 1);
  EXPECT_EQ(appState.frameBuffer, nullptr);
}

TEST_F(StartupTest, TheMainWindowCoversTheScreenWithItsClassAndTitle) {
  ASSERT_TRUE(StartTool());
  const std::vector<platform::WindowInfo> windows = platform::ListWindows();
  ASSERT_FALSE(windows.empty());
  const platform::WindowInfo& main = windows.front();
  EXPECT_EQ(main.handle, platform::GetMainWindow());
  EXPECT_EQ(main.parent, nullptr);
  EXPECT_EQ(main.className, L"CSICLASS");
  EXPECT_EQ(main.text, L"CSI_APP");
  EXPECT_EQ(main.style, 0x100B0000u);
  EXPECT_EQ(main.exStyle, 0x80000000u);  // the caption's OK button
  EXPECT_TRUE(main.visible);
  EXPECT_EQ(main.rect.left, 0);
  EXPECT_EQ(main.rect.top, 0);
  // A RECT's right and bottom are exclusive, so they equal the screen's size, not its last pixel.
  EXPECT_EQ(main.rect.right, SCREEN_WIDTH);
  EXPECT_EQ(main.rect.bottom, SCREEN_HEIGHT);
  ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));
}

TEST_F(StartupTest, TheBackgroundIsBlackUntilTheFirstFrame) {
  ASSERT_TRUE(StartTool());
  const platform::ScreenImage screen = platform::CaptureScreen();
  // Everything below the control strip, and the gaps between its buttons.
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      bool onButton = false;
      for (const ButtonPlace& place : BUTTON_PLACES) {
        // The far edges are exclusive: the pixel at place.x + place.width already counts as a gap
        // and must be black.
        onButton = onButton || (x >= place.x && x < place.x + place.width && y >= BUTTON_TOP &&
                                y < BUTTON_TOP + BUTTON_HEIGHT);
      }
      if (!onButton) {
        ASSERT_EQ(screen.At(x, y), 0) << "at " << x << "," << y;
      }
    }
  }
  // With no frame presented, the black can only be the background, not a dark picture.
  EXPECT_EQ(platform::PresentedFrameCount(), 0u);
  ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));
}

TEST_F(StartupTest, QuitEndsWithZeroWithoutDestroyingTheWindowAndReleasesTheRest) {
  ASSERT_TRUE(StartTool());
  ASSERT_TRUE(PostClick(IDC_QUIT));
  // Joined without a close message, since the click alone has to end the loop.
  ASSERT_EQ(ui.Join(), std::optional<int>(0));
  platform::LiveObjectCounts counts = platform::GetLiveObjectCounts();
  EXPECT_GT(counts.windows, 0u);  // quitting ends the loop only
  // Clearing the one count that may differ lets a single comparison require zero of all the
  // others.
  counts.windows = 0;
  EXPECT_EQ(counts, platform::LiveObjectCounts{});
  EXPECT_EQ(camera.CloseCount(), 1);
}

TEST_F(StartupTest, EveryMessagePassesOnToDefaultProcessingWithItsArguments) {
  // A plain window of the test's own thread stands in for the main window.
  WNDCLASSW plain{};
  // With MainWndProc as the procedure, destroying this window would also post a quit to the test's
  // thread.
  plain.lpfnWndProc = DefWindowProcW;
  plain.lpszClassName = L"PLAIN";
  ASSERT_NE(RegisterClassW(&plain), 0);
  // Default processing of WM_CLOSE destroys the window, which works only on the thread that
  // created it.
  HWND window = CreateWindowExW(0, L"PLAIN", L"plain", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(IsWindow(window));

  // A key not in the table: its debug line, then the default result.
  EXPECT_EQ(MainWndProc(window, WM_KEYDOWN, 0x41, 0), DefWindowProcW(window, WM_KEYDOWN, 0x41, 0));
  // Comparing the whole list also shows that the line is written just once.
  EXPECT_EQ(debug.Lines(), std::vector<std::string>{"Pressed key 0x41\r\n"});
  EXPECT_EQ(MainWndProc(window, WM_COMMAND, 99, 0), DefWindowProcW(window, WM_COMMAND, 99, 0));
  // Still alive here, so its end below is due to WM_CLOSE alone.
  EXPECT_TRUE(IsWindow(window));
  // WM_CLOSE has no case of its own: only the default processing destroys.
  MainWndProc(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(StartupTest, DestroyPostsTheQuitWithZeroAndLeavesTheCaptureFlag) {
  // Set beforehand, so that a handler clearing the flag would be noticed.
  appState.capturing.store(1);
  MainWndProc(nullptr, WM_DESTROY, 0, 0);
  EXPECT_EQ(appState.capturing.load(), 1);
  // The quit went to this thread's queue.
  MSG message{};
  // GetMessageW returns FALSE only for WM_QUIT; an error would give -1.
  EXPECT_EQ(GetMessageW(&message, nullptr, 0, 0), FALSE);
  EXPECT_EQ(message.message, WM_QUIT);
  // wParam carries the exit code given when the quit was posted.
  EXPECT_EQ(message.wParam, 0u);
  appState.capturing.store(0);
}

}  // namespace
}  // namespace tooltest
