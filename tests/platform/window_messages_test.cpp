// Message queues: one per thread, GetMessageW's wait and quit message,
// filters, dispatch, the display pumped while the UI thread waits, and the
// wait until the UI thread has handled posted input.
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "window_test_helpers.h"

namespace {

using windowtest::CreateMainWindow;
using windowtest::DispatchPending;
using windowtest::Recorder;

constexpr UINT TEST_MESSAGE = 0x0400;
constexpr int WAIT_BOUND_MS = 20000;

class WindowMessagesTest : public windowtest::WindowTest {};

TEST_F(WindowMessagesTest, PostQuitMessageEndsTheLoopWithItsCode) {
  for (int code : {0, 7, -2}) {
    SCOPED_TRACE(code);
    HWND main = CreateMainWindow();
    PostMessageW(main, TEST_MESSAGE, 1, 2);
    PostQuitMessage(code);
    PostMessageW(main, TEST_MESSAGE, 3, 4);  // behind the quit message: not reached
    MSG message{};
    int dispatched = 0;
    BOOL result;
    while ((result = GetMessageW(&message, nullptr, 0, 0)) > 0) {
      DispatchMessageW(&message);
      ++dispatched;
    }
    EXPECT_EQ(result, FALSE);
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(static_cast<int>(message.wParam), code);
    EXPECT_EQ(dispatched, 1);
    platform::ResetPlatform();
    ASSERT_NE(windowtest::RegisterTestClass(), 0);
  }
}

// The hook runs once, on the loop's thread, when GetMessageW takes the quit
// message and before it returns 0; no other message calls it.
std::atomic<int> quitHookCalls{0};
std::atomic<bool> quitHookOnLoopThread{false};
std::thread::id quitLoopThread;
void CountQuitHook() {
  quitHookOnLoopThread.store(std::this_thread::get_id() == quitLoopThread);
  quitHookCalls.fetch_add(1);
}

TEST_F(WindowMessagesTest, QuitHookRunsWhenTheLoopTakesTheQuitMessage) {
  quitHookCalls.store(0);
  platform::SetQuitHook(&CountQuitHook);
  auto loop = std::async(std::launch::async, [] {
    quitLoopThread = std::this_thread::get_id();
    HWND main = CreateMainWindow();
    PostMessageW(main, TEST_MESSAGE, 1, 2);
    PostQuitMessage(0);
    MSG message{};
    std::vector<int> callsAtEachMessage;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      callsAtEachMessage.push_back(quitHookCalls.load());
      DispatchMessageW(&message);
    }
    callsAtEachMessage.push_back(quitHookCalls.load());
    return callsAtEachMessage;
  });
  const std::vector<int> calls = loop.get();
  platform::SetQuitHook(nullptr);
  EXPECT_EQ(calls, (std::vector<int>{0, 1}));
  EXPECT_TRUE(quitHookOnLoopThread.load());
}

TEST_F(WindowMessagesTest, PostedMessagesArriveInOrderWithTheirFields) {
  HWND main = CreateMainWindow();
  ASSERT_TRUE(PostMessageW(main, TEST_MESSAGE, 10, 20));
  ASSERT_TRUE(PostMessageW(nullptr, TEST_MESSAGE + 1, 30, 40));  // a thread message
  MSG message{};
  ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
  EXPECT_EQ(message.hwnd, main);
  EXPECT_EQ(message.message, TEST_MESSAGE);
  EXPECT_EQ(message.wParam, 10u);
  EXPECT_EQ(message.lParam, 20);
  ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
  EXPECT_EQ(message.hwnd, nullptr);
  EXPECT_EQ(message.message, TEST_MESSAGE + 1);
  EXPECT_EQ(DispatchMessageW(&message), 0);  // nothing to call for a thread message
  EXPECT_FALSE(TranslateMessage(&message));
}

TEST_F(WindowMessagesTest, FiltersTakeMatchingMessagesAndAlwaysTheQuit) {
  HWND main = CreateMainWindow();
  HWND other = CreateMainWindow();
  PostMessageW(other, TEST_MESSAGE, 1, 0);
  PostMessageW(main, TEST_MESSAGE + 5, 2, 0);
  PostMessageW(main, TEST_MESSAGE, 3, 0);
  MSG message{};
  ASSERT_EQ(GetMessageW(&message, main, 0, 0), TRUE);
  EXPECT_EQ(message.wParam, 2u);
  ASSERT_EQ(GetMessageW(&message, nullptr, TEST_MESSAGE, TEST_MESSAGE), TRUE);
  EXPECT_EQ(message.wParam, 1u);
  PostQuitMessage(5);
  EXPECT_EQ(GetMessageW(&message, nullptr, TEST_MESSAGE + 1, TEST_MESSAGE + 2), FALSE);
  EXPECT_EQ(message.wParam, 5u);
  ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
  EXPECT_EQ(message.wParam, 3u);
}

TEST_F(WindowMessagesTest, GetMessageWithoutARecordIsAnError) {
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(WindowMessagesTest, GetMessageWaitsForAPostFromAnotherThread) {
  HWND main = CreateMainWindow();
  std::thread poster([main] { PostMessageW(main, TEST_MESSAGE, 99, 0); });
  MSG message{};
  EXPECT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
  EXPECT_EQ(message.wParam, 99u);
  poster.join();
}

TEST_F(WindowMessagesTest, EachThreadHasItsOwnQueue) {
  // A window made on another thread belongs to that thread's queue: posts to
  // it never reach this thread's loop.
  std::promise<HWND> made;
  std::promise<WPARAM> received;
  std::thread owner([&] {
    HWND window = CreateMainWindow();
    made.set_value(window);
    MSG message{};
    GetMessageW(&message, nullptr, 0, 0);
    received.set_value(message.wParam);
  });
  HWND foreign = made.get_future().get();
  ASSERT_NE(foreign, nullptr);
  PostMessageW(foreign, TEST_MESSAGE, 1, 0);
  PostMessageW(nullptr, TEST_MESSAGE, 2, 0);
  MSG message{};
  ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
  EXPECT_EQ(message.wParam, 2u);
  auto theirs = received.get_future();
  EXPECT_EQ(theirs.get(), 1u);
  owner.join();
  // Its procedure cannot be run from here.
  const MSG toForeign{foreign, TEST_MESSAGE, 0, 0, 0, {0, 0}};
  Recorder::Instance().Clear();
  EXPECT_EQ(DispatchMessageW(&toForeign), 0);
  EXPECT_TRUE(Recorder::Instance().Deliveries().empty());
}

TEST_F(WindowMessagesTest, DefaultProcedureClosesOnWmCloseAndIgnoresTheRest) {
  HWND main = CreateMainWindow();
  for (UINT message : {WM_KEYDOWN, WM_COMMAND, WM_LBUTTONDOWN, WM_PAINT, TEST_MESSAGE}) {
    EXPECT_EQ(DefWindowProcW(main, message, 1, 2), 0);
    EXPECT_TRUE(IsWindow(main));
  }
  EXPECT_EQ(DefWindowProcW(main, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(IsWindow(main));
}

// A display whose pump posts the message the waiting loop then returns.
namespace pumped {
std::atomic<int> pumps{0};
std::atomic<int> wakes{0};
std::atomic<int> lastTimeout{-1};
std::atomic<bool> postFromPump{false};
void Pump(int timeoutMs) {
  lastTimeout = timeoutMs;
  if (pumps.fetch_add(1) == 2 && postFromPump) {
    PostMessageW(nullptr, TEST_MESSAGE, 3, 0);
  }
}
void Wake() { wakes.fetch_add(1); }
const platform::DisplayBackend DISPLAY{"pumped", Pump, Wake, nullptr, nullptr};
}  // namespace pumped

TEST_F(WindowMessagesTest, TheDisplayThreadPumpsWhileItsQueueIsEmpty) {
  pumped::pumps = 0;
  pumped::postFromPump = true;
  platform::SetDisplay(&pumped::DISPLAY);
  MSG message{};
  ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
  EXPECT_EQ(message.wParam, 3u);
  EXPECT_EQ(pumped::pumps.load(), 3);
  EXPECT_GT(pumped::lastTimeout.load(), 0);
  EXPECT_LE(pumped::lastTimeout.load(), 50);
}

TEST_F(WindowMessagesTest, PostsToTheDisplayThreadWakeTheDisplay) {
  pumped::wakes = 0;
  pumped::postFromPump = false;
  platform::SetDisplay(&pumped::DISPLAY);
  HWND main = CreateMainWindow();
  std::thread([main] { PostMessageW(main, TEST_MESSAGE, 0, 0); }).join();
  EXPECT_EQ(pumped::wakes.load(), 1);
  MSG message{};
  ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
  // Another thread's queue is no business of the display.
  std::thread([] { PostMessageW(nullptr, TEST_MESSAGE, 0, 0); }).join();
  EXPECT_EQ(pumped::wakes.load(), 1);
}

// The UI thread of these tests: makes the main window, then runs the loop
// until the quit message.
class UiLoop {
 public:
  UiLoop() {
    thread_ = std::thread([this] {
      HWND main = CreateMainWindow();
      window_.set_value(main);
      MSG message{};
      while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
      }
    });
    main_ = window_.get_future().get();
  }
  ~UiLoop() {
    PostMessageW(main_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND Main() const { return main_; }

 private:
  std::promise<HWND> window_;
  HWND main_ = nullptr;
  std::thread thread_;
};

TEST_F(WindowMessagesTest, WaitUntilInputHandledReturnsOnceEverythingBeforeWasDispatched) {
  UiLoop ui;
  ASSERT_NE(ui.Main(), nullptr);
  for (UINT key = 'A'; key <= 'E'; ++key) {
    ASSERT_TRUE(platform::PostKey(key, true));
    ASSERT_TRUE(platform::PostKey(key, false));
  }
  ASSERT_TRUE(platform::WaitUntilInputHandled(WAIT_BOUND_MS));
  const auto downs = Recorder::Instance().Deliveries(WM_KEYDOWN);
  ASSERT_EQ(downs.size(), 5u);
  for (std::size_t index = 0; index < downs.size(); ++index) {
    EXPECT_EQ(downs[index].window, ui.Main());
    EXPECT_EQ(downs[index].wParam, 'A' + index);
  }
  EXPECT_EQ(Recorder::Instance().Deliveries(WM_KEYUP).size(), 5u);
}

TEST_F(WindowMessagesTest, InputThatEndsTheLoopCountsAsHandled) {
  // The quit message is queued ahead of the wait's marker, as when a click on
  // a quit button is handled before the marker arrives: the loop ends and
  // never takes another message, yet everything before the marker was handled.
  UiLoop ui;
  ASSERT_TRUE(PostMessageW(ui.Main(), WM_QUIT, 0, 0));
  EXPECT_TRUE(platform::WaitUntilInputHandled(WAIT_BOUND_MS));
  // Waiting again after the loop ended: nothing was left, so nothing is pending.
  EXPECT_TRUE(platform::WaitUntilInputHandled(WAIT_BOUND_MS));
  // A message posted after the end is never handled.
  ASSERT_TRUE(PostMessageW(ui.Main(), TEST_MESSAGE, 0, 0));
  EXPECT_FALSE(platform::WaitUntilInputHandled(20));
}

TEST_F(WindowMessagesTest, WaitUntilInputHandledFailsWhenNobodyCanHandleIt) {
  EXPECT_FALSE(platform::WaitUntilInputHandled(WAIT_BOUND_MS));  // no main window
  EXPECT_FALSE(platform::PostKey('A', true));
  EXPECT_FALSE(platform::PostMouseButton(1, 1, true));
  EXPECT_FALSE(platform::PostCloseRequest());
  CreateMainWindow();
  // This thread owns the window and is not in its loop: it would wait on itself.
  EXPECT_FALSE(platform::WaitUntilInputHandled(WAIT_BOUND_MS));
  // Another thread waits the bound out, as nobody takes the marker.
  bool handled = true;
  std::thread([&] { handled = platform::WaitUntilInputHandled(20); }).join();
  EXPECT_FALSE(handled);
  // The marker is consumed by the loop, never handed to the program.
  Recorder::Instance().Clear();
  DispatchPending();
  EXPECT_TRUE(Recorder::Instance().Deliveries().empty());
}

TEST_F(WindowMessagesTest, ManyThreadsPostingToOneLoopLoseNothing) {
  constexpr int THREADS = 4;
  constexpr int POSTS = 200;
  HWND main = CreateMainWindow();
  std::vector<std::thread> posters;
  for (int thread = 0; thread < THREADS; ++thread) {
    posters.emplace_back([main, thread] {
      for (int post = 0; post < POSTS; ++post) {
        PostMessageW(main, TEST_MESSAGE, thread, post);
      }
    });
  }
  std::vector<int> next(THREADS, 0);
  MSG message{};
  for (int taken = 0; taken < THREADS * POSTS; ++taken) {
    ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
    // Each poster's messages keep their order.
    EXPECT_EQ(message.lParam, next[message.wParam]++);
  }
  for (auto& poster : posters) {
    poster.join();
  }
}

}  // namespace
