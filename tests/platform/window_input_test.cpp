// Input from the display: clicks hit-tested to buttons (pressed while held,
// WM_COMMAND on release inside), mouse capture from press to release, and
// keys always to the top-level window.
#include "window_test_helpers.h"

namespace {

using windowtest::CreateButton;
using windowtest::CreateMainWindow;
using windowtest::Delivery;
using windowtest::DispatchPending;
using windowtest::Recorder;

using windowtest::STRIP;
using windowtest::STRIP_HEIGHT;
using windowtest::STRIP_TOP;
using windowtest::StripButton;

// Drives a main window and a strip of buttons with posted mouse and key input and checks what
// comes of it. SetUp builds the windows and empties the recorder; a test then posts input in
// screen coordinates, runs DispatchPending so that the window procedures see it, and reads the
// recorded messages, the pressed flags or captured screens. Results are read after the dispatch,
// since the messages wait in the queue until then.
class WindowInputTest : public windowtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    main_ = CreateMainWindow();
    ASSERT_NE(main_, nullptr);
    for (const StripButton& button : STRIP) {
      buttons_.push_back(CreateButton(main_, button.label, button.x, STRIP_TOP, button.width,
                                      STRIP_HEIGHT, button.id));
      ASSERT_NE(buttons_.back(), nullptr);
    }
    // Building the windows already recorded messages such as WM_CREATE; dropping them lets a test
    // count just its own.
    Recorder::Instance().Clear();
  }

  // Press and release are both queued before either is dispatched, so a caller cannot see the held
  // state through this. A failed assertion in here leaves Click but not the test that called it.
  void Click(int x, int y) {
    ASSERT_TRUE(platform::PostMouseButton(x, y, true));
    ASSERT_TRUE(platform::PostMouseButton(x, y, false));
    DispatchPending();
  }

  std::vector<Delivery> Commands() const { return Recorder::Instance().Deliveries(WM_COMMAND); }

  bool IsPressed(HWND button) const {
    for (const auto& window : platform::ListWindows()) {
      if (window.handle == button) {
        return window.pressed;
      }
    }
    // Without this failure a destroyed button would read as not pressed, and EXPECT_FALSE would
    // pass for it.
    ADD_FAILURE() << "no such window";
    return false;
  }

  HWND main_ = nullptr;
  // In the order of STRIP, so one index serves both.
  std::vector<HWND> buttons_;
};

TEST_F(WindowInputTest, AClickOnEachButtonSendsItsCommandToTheParent) {
  for (std::size_t index = 0; index < std::size(STRIP); ++index) {
    const StripButton& button = STRIP[index];
    SCOPED_TRACE(button.id);
    Recorder::Instance().Clear();
    // Both edges of the button count as inside it.
    const int x = index % 2 ? button.x : button.x + button.width - 1;
    // Even indexes click the last column and odd ones the first: a button at 0 with width 55 is
    // hit at 54, as 55 is already outside.
    Click(x, STRIP_TOP + STRIP_HEIGHT / 2);
    const auto commands = Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].window, main_);
    // The low word carries the button's id and the high word the notification code, while lParam
    // holds the button's own handle.
    EXPECT_EQ(LOWORD(commands[0].wParam), button.id);
    EXPECT_EQ(HIWORD(commands[0].wParam), 0);  // a click
    EXPECT_EQ(commands[0].lParam, reinterpret_cast<LPARAM>(buttons_[index]));
    EXPECT_FALSE(IsPressed(buttons_[index]));
  }
}

struct PressAndRelease {
  const char* name;
  POINT press;
  POINT release;
  bool command;
};

TEST_F(WindowInputTest, OnlyAPressAndReleaseOnTheSameButtonIsAClick) {
  const PressAndRelease cases[] = {
      {"inside, inside elsewhere on it", {10, 5}, {50, 20}, true},
      {"inside, released below", {10, 5}, {10, 100}, false},
      {"inside, released on the next button", {10, 5}, {70, 10}, false},
      {"inside, released left of the screen", {10, 5}, {-3, 10}, false},
      {"on the window, released on a button", {10, 100}, {10, 5}, false},
      {"between buttons, released on one", {57, 10}, {70, 10}, false},
      {"on the strip's top row above the buttons", {10, 1}, {10, 1}, false},
  };
  for (const PressAndRelease& input : cases) {
    SCOPED_TRACE(input.name);
    Recorder::Instance().Clear();
    ASSERT_TRUE(platform::PostMouseButton(input.press.x, input.press.y, true));
    // Posted while the press is still undispatched, and accepted even for x = -3, off the screen.
    ASSERT_TRUE(platform::PostMouseButton(input.release.x, input.release.y, false));
    DispatchPending();
    EXPECT_EQ(Commands().size(), input.command ? 1u : 0u);
    // A press that ends elsewhere must let go of its button too, or it would stay marked as held.
    for (HWND button : buttons_) {
      EXPECT_FALSE(IsPressed(button));
    }
  }
}

TEST_F(WindowInputTest, AButtonIsPressedWhileTheMouseButtonIsHeld) {
  const auto before = platform::CaptureScreen();
  ASSERT_TRUE(platform::PostMouseButton(20, 10, true));
  // The press has to be handled before the second capture, or held would equal before.
  DispatchPending();
  EXPECT_TRUE(IsPressed(buttons_[0]));
  EXPECT_FALSE(IsPressed(buttons_[1]));
  const auto held = platform::CaptureScreen();
  EXPECT_TRUE(Commands().empty());
  ASSERT_TRUE(platform::PostMouseButton(20, 10, false));
  DispatchPending();
  const auto after = platform::CaptureScreen();
  // The face changes while held, only inside the button, and comes back.
  int changed = 0;
  for (int y = 0; y < SCREEN_HEIGHT; ++y) {
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
      if (held.At(x, y) == before.At(x, y)) {
        continue;
      }
      ++changed;
      EXPECT_TRUE(x < 55 && y >= STRIP_TOP && y < STRIP_TOP + STRIP_HEIGHT) << x << "," << y;
    }
  }
  // If the face did not change at all, the loop would check nothing and pass.
  EXPECT_GT(changed, 0);
  EXPECT_EQ(after.pixels, before.pixels);
  EXPECT_EQ(Commands().size(), 1u);
}

TEST_F(WindowInputTest, MouseMessagesCarryClientCoordinates) {
  Click(100, 150);  // on the main window, below the strip
  auto downs = Recorder::Instance().Deliveries(WM_LBUTTONDOWN);
  auto ups = Recorder::Instance().Deliveries(WM_LBUTTONUP);
  ASSERT_EQ(downs.size(), 1u);
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(downs[0].window, main_);
  // x sits in the low word and y in the high word; the main window's corner is the screen's, so
  // the numbers are those clicked.
  EXPECT_EQ(downs[0].lParam, 100 | (150 << 16));
  EXPECT_EQ(ups[0].lParam, 100 | (150 << 16));
  // A window away from the origin gets coordinates relative to its corner.
  HWND inner = CreateWindowExW(0, windowtest::TEST_CLASS, L"inner", WS_CHILD | WS_VISIBLE, 40, 60,
                               30, 30, main_, nullptr, nullptr, nullptr);
  Recorder::Instance().Clear();
  Click(45, 70);
  downs = Recorder::Instance().Deliveries(WM_LBUTTONDOWN);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].window, inner);
  // 45 - 40 = 5 across and 70 - 60 = 10 down.
  EXPECT_EQ(downs[0].lParam, 5 | (10 << 16));
}

TEST_F(WindowInputTest, KeysGoToTheTopLevelWindowEvenAfterAButtonClick) {
  Click(20, 10);
  ASSERT_EQ(Commands().size(), 1u);
  ASSERT_TRUE(platform::PostKey('C', true));
  ASSERT_TRUE(platform::PostKey('C', false));
  // Pressed without a release, which makes two downs against one up.
  ASSERT_TRUE(platform::PostKey(0xBF, true));
  DispatchPending();
  const auto downs = Recorder::Instance().Deliveries(WM_KEYDOWN);
  const auto ups = Recorder::Instance().Deliveries(WM_KEYUP);
  ASSERT_EQ(downs.size(), 2u);
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(downs[0].window, main_);
  EXPECT_EQ(downs[0].wParam, static_cast<WPARAM>('C'));
  EXPECT_EQ(downs[1].window, main_);
  EXPECT_EQ(downs[1].wParam, 0xBFu);
  EXPECT_EQ(ups[0].window, main_);
}

TEST_F(WindowInputTest, HiddenButtonsAreNotHit) {
  ShowWindow(buttons_[0], SW_HIDE);
  Click(20, 10);
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(Recorder::Instance().Deliveries(WM_LBUTTONUP).size(), 1u);  // the main window got it
  // Shown again, the same point hits the button, so it was the hiding that made the first click
  // miss.
  ShowWindow(buttons_[0], SW_SHOW);
  Click(20, 10);
  EXPECT_EQ(Commands().size(), 1u);
}

TEST_F(WindowInputTest, AButtonDestroyedWhileHeldGivesNoClick) {
  ASSERT_TRUE(platform::PostMouseButton(20, 10, true));
  DispatchPending();
  ASSERT_TRUE(DestroyWindow(buttons_[0]));
  ASSERT_TRUE(platform::PostMouseButton(20, 10, false));
  DispatchPending();
  EXPECT_TRUE(Commands().empty());
}

TEST_F(WindowInputTest, PointsOutsideEveryWindowAreDropped) {
  // The main window would take the click at 100, 100. The small one covers 0 to 9 both ways, and a
  // window must still exist for the post to be accepted.
  ASSERT_TRUE(DestroyWindow(main_));
  HWND small = CreateWindowExW(0, windowtest::TEST_CLASS, L"small", WS_VISIBLE, 0, 0, 10, 10,
                               nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(small, nullptr);
  Recorder::Instance().Clear();
  Click(100, 100);
  EXPECT_TRUE(Recorder::Instance().Deliveries().empty());
}

TEST_F(WindowInputTest, CloseRequestReachesTheMainWindow) {
  ASSERT_TRUE(platform::PostCloseRequest());
  DispatchPending();
  const auto closes = Recorder::Instance().Deliveries(WM_CLOSE);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].window, main_);
  EXPECT_FALSE(IsWindow(main_));
}

// A key stroke or a click posted as one batch can be taken back while the UI
// thread has taken none of it, and then never reaches a window; once the UI
// thread has begun on it, it can no longer be, and all of it is delivered.
TEST_F(WindowInputTest, InputIsWithdrawnOnlyWhileNoneOfItWasTaken) {
  const std::uint64_t stroke = platform::PostKeyStroke('C');
  const std::uint64_t click = platform::PostClick(20, 10);
  ASSERT_NE(stroke, 0u);
  ASSERT_NE(click, 0u);
  EXPECT_TRUE(platform::WithdrawInput(stroke));
  EXPECT_TRUE(platform::WithdrawInput(click));
  DispatchPending();
  EXPECT_TRUE(Recorder::Instance().Deliveries(WM_KEYDOWN).empty());
  EXPECT_TRUE(Recorder::Instance().Deliveries(WM_LBUTTONDOWN).empty());
  EXPECT_TRUE(Commands().empty());

  // The press taken, the release still queued: too late.
  const std::uint64_t late = platform::PostKeyStroke('D');
  ASSERT_NE(late, 0u);
  MSG message{};
  ASSERT_GT(GetMessageW(&message, nullptr, 0, 0), 0);
  EXPECT_EQ(message.message, static_cast<UINT>(WM_KEYDOWN));
  DispatchMessageW(&message);
  EXPECT_FALSE(platform::WithdrawInput(late));
  DispatchPending();
  EXPECT_EQ(Recorder::Instance().Deliveries(WM_KEYDOWN).size(), 1u);
  EXPECT_EQ(Recorder::Instance().Deliveries(WM_KEYUP).size(), 1u);
  // Withdrawing a batch that is gone already changes nothing.
  EXPECT_FALSE(platform::WithdrawInput(late));
}

TEST_F(WindowInputTest, NoInputBatchWithoutAMainWindow) {
  ASSERT_TRUE(DestroyWindow(main_));
  EXPECT_EQ(platform::PostKeyStroke('C'), 0u);
  EXPECT_EQ(platform::PostClick(1, 1), 0u);
}

}  // namespace
