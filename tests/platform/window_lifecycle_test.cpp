// Windows from creation to destruction: WM_CREATE before CreateWindowExW
// returns, placement, refusals, WM_CLOSE through the default procedure to
// WM_DESTROY of the whole tree, and stale handles.
#include <thread>

#include "window_test_helpers.h"

namespace {

using windowtest::CreateButton;
using windowtest::CreateMainWindow;
using windowtest::Delivery;
using windowtest::DispatchPending;
using windowtest::Recorder;
using windowtest::TEST_CLASS;

// Creates, shows and destroys windows and checks them from three sides: the messages the recorder
// took down, the last error, and the platform's own list and counts. Tests that need to act inside
// a message, such as refusing WM_CREATE or destroying again during WM_DESTROY, install a handler
// on the recorder that falls back to DefWindowProcW. Windows of TEST_CLASS report to the recorder
// and the predefined buttons do not, so a button's end shows in the counts and not in the
// deliveries.
class WindowLifecycleTest : public windowtest::WindowTest {};

TEST_F(WindowLifecycleTest, WmCreateArrivesWithTheLiveHandleBeforeCreateReturns) {
  bool returned = false;
  // Starts at the value the test rejects, so a handler that was never called fails the check.
  bool returnedDuringCreate = true;
  Recorder::Instance().SetHandler([&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
      // False here means CreateWindowExW had not come back yet, as returned is set after the call.
      returnedDuringCreate = returned;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  });
  HWND main = CreateMainWindow();
  returned = true;
  ASSERT_NE(main, nullptr);
  const auto deliveries = Recorder::Instance().Deliveries();
  ASSERT_FALSE(deliveries.empty());
  EXPECT_EQ(deliveries.front().message, WM_CREATE);
  EXPECT_EQ(deliveries.front().window, main);
  EXPECT_EQ(deliveries.front().isWindow, TRUE);
  EXPECT_FALSE(returnedDuringCreate);
  EXPECT_EQ(platform::GetMainWindow(), main);
}

TEST_F(WindowLifecycleTest, WmCreateRefusingDestroysTheWindowAndItsChildren) {
  Recorder::Instance().SetHandler(
      [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_CREATE) {
          // The child is made before the refusal, so the refusal has a tree to take down and not
          // just one window.
          CreateButton(window, L"stop", 0, 0, 10, 10, 1);
          return -1;
        }
        return DefWindowProcW(window, message, wParam, lParam);
      });
  EXPECT_EQ(CreateMainWindow(), nullptr);
  EXPECT_NE(GetLastError(), ERROR_SUCCESS);
  // One delivery, the parent's: the button does not report to the recorder, and the count of zero
  // windows below covers it.
  EXPECT_EQ(Recorder::Instance().Deliveries(WM_DESTROY).size(), 1u);
  EXPECT_EQ(platform::GetLiveObjectCounts().windows, 0u);
  EXPECT_EQ(platform::GetMainWindow(), nullptr);
}

struct RefusedCreation {
  const char* name;
  LPCWSTR className;
  DWORD style;
  // The parent passed is a handle that was valid once, made and destroyed just before the call.
  bool staleParent;
  bool fault;
  DWORD error;
};

TEST_F(WindowLifecycleTest, RefusedCreationsMakeNothingAndSayWhy) {
  const RefusedCreation cases[] = {
      {"unknown class", L"NOSUCHCLASS", WS_VISIBLE, false, false, ERROR_CANNOT_FIND_WND_CLASS},
      {"null class", nullptr, WS_VISIBLE, false, false, ERROR_CANNOT_FIND_WND_CLASS},
      {"child without parent", TEST_CLASS, WS_CHILD | WS_VISIBLE, false, false,
       ERROR_INVALID_WINDOW_HANDLE},
      {"child of a destroyed parent", TEST_CLASS, WS_CHILD | WS_VISIBLE, true, false,
       ERROR_INVALID_WINDOW_HANDLE},
      {"button without parent", L"BUTTON", WS_CHILD | WS_VISIBLE, false, false,
       ERROR_INVALID_WINDOW_HANDLE},
      {"injected fault", TEST_CLASS, WS_VISIBLE, false, true, ERROR_NOT_ENOUGH_MEMORY},
  };
  for (const RefusedCreation& refused : cases) {
    SCOPED_TRACE(refused.name);
    HWND parent = nullptr;
    if (refused.staleParent) {
      parent = CreateMainWindow();
      ASSERT_TRUE(DestroyWindow(parent));
    }
    // The stale parent recorded a WM_CREATE of its own, which would break the check for none
    // below.
    Recorder::Instance().Clear();
    // Armed after the stale parent is made, so no other creation can use the fault up.
    if (refused.fault) {
      platform::FailCalls(platform::Fault::CreateWindow);
    }
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateWindowExW(0, refused.className, L"x", refused.style, 0, 0, 10, 10, parent,
                              nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), refused.error);
    EXPECT_TRUE(Recorder::Instance().Deliveries(WM_CREATE).empty());
    EXPECT_EQ(platform::GetLiveObjectCounts().windows, 0u);
    // A fault that was not used up must not reach the next case.
    platform::ClearFaults();
  }
}

TEST_F(WindowLifecycleTest, FaultFailsOnlyTheChosenCreation) {
  // The two numbers let one creation through and fail one, so the second of the three returns
  // null.
  platform::FailCalls(platform::Fault::CreateWindow, 1, 1);
  EXPECT_NE(CreateMainWindow(), nullptr);
  EXPECT_EQ(CreateMainWindow(), nullptr);
  EXPECT_NE(CreateMainWindow(), nullptr);
}

struct Placement {
  const char* name;
  int x, y, width, height;
  bool child;
  RECT expected;  // screen coordinates; the parent sits at (10, 20)
};

TEST_F(WindowLifecycleTest, WindowsArePlacedInScreenCoordinates) {
  // Right and bottom are exclusive. The child at 5, 2 of size 55 by 20 starts at 10 + 5 = 15 and
  // 20 + 2 = 22 and ends at 15 + 55 = 70 and 22 + 20 = 42. A negative size counts as zero, so
  // right equals left. A default size reaches from the given corner to the screen's far edges, not
  // a full screen beyond it.
  const Placement cases[] = {
      {"top-level default covers the screen",
       CW_USEDEFAULT,
       CW_USEDEFAULT,
       CW_USEDEFAULT,
       CW_USEDEFAULT,
       false,
       {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT}},
      {"top-level at a given place", 10, 20, 30, 40, false, {10, 20, 40, 60}},
      {"top-level default size from a given corner",
       100,
       50,
       CW_USEDEFAULT,
       CW_USEDEFAULT,
       false,
       {100, 50, SCREEN_WIDTH, SCREEN_HEIGHT}},
      {"child in client coordinates of its parent", 5, 2, 55, 20, true, {15, 22, 70, 42}},
      {"child left of its parent", -4, 0, 8, 8, true, {6, 20, 14, 28}},
      {"child with a negative size is empty", 1, 1, -5, -5, true, {11, 21, 11, 21}},
  };
  HWND parent = CreateWindowExW(0, TEST_CLASS, L"parent", WS_VISIBLE, 10, 20, 200, 100, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  for (const Placement& placement : cases) {
    SCOPED_TRACE(placement.name);
    HWND window = CreateWindowExW(0, TEST_CLASS, L"w", placement.child ? WS_CHILD : 0, placement.x,
                                  placement.y, placement.width, placement.height,
                                  placement.child ? parent : nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, placement.expected.left);
    EXPECT_EQ(rect.top, placement.expected.top);
    EXPECT_EQ(rect.right, placement.expected.right);
    EXPECT_EQ(rect.bottom, placement.expected.bottom);
    EXPECT_TRUE(DestroyWindow(window));
  }
}

TEST_F(WindowLifecycleTest, ListWindowsDescribesEveryWindowInCreationOrder) {
  HWND main = CreateMainWindow(WS_VISIBLE, L"CSI_APP");
  HWND capture = CreateButton(main, L"capture", 0, 2, 55, 20, 1);
  // WS_CHILD alone replaces the visible default, and the hidden button must still be listed.
  HWND hidden = CreateButton(main, L"stop", 60, 2, 40, 20, 2, WS_CHILD);
  const auto windows = platform::ListWindows();
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows[0].handle, main);
  EXPECT_EQ(windows[0].parent, nullptr);
  EXPECT_EQ(windows[0].className, TEST_CLASS);
  EXPECT_EQ(windows[0].text, L"CSI_APP");
  EXPECT_TRUE(windows[0].visible);
  EXPECT_EQ(windows[1].handle, capture);
  EXPECT_EQ(windows[1].parent, main);
  EXPECT_EQ(windows[1].className, L"BUTTON");
  EXPECT_EQ(windows[1].id, 1);
  EXPECT_TRUE(windows[1].visible);
  EXPECT_FALSE(windows[1].pressed);
  EXPECT_EQ(windows[2].handle, hidden);
  EXPECT_EQ(windows[2].id, 2);
  EXPECT_FALSE(windows[2].visible);
  EXPECT_EQ(platform::GetLiveObjectCounts().windows, 3u);
}

TEST_F(WindowLifecycleTest, ShowWindowReportsThePreviousState) {
  HWND main = CreateMainWindow(0);
  // FALSE is not a failure here: it says the window was hidden before the call.
  EXPECT_FALSE(ShowWindow(main, SW_SHOW));
  EXPECT_TRUE(ShowWindow(main, SW_SHOW));
  EXPECT_TRUE(UpdateWindow(main));
  EXPECT_TRUE(ShowWindow(main, SW_HIDE));
  EXPECT_FALSE(platform::ListWindows()[0].visible);
  // The window is hidden now, so FALSE by itself could mean just that; the last error tells a
  // refused command from a hidden window.
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(ShowWindow(main, 99));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(WindowLifecycleTest, CloseThroughTheDefaultProcedureDestroysParentThenChildren) {
  HWND main = CreateMainWindow();
  HWND first = CreateWindowExW(0, TEST_CLASS, L"a", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, main,
                               nullptr, nullptr, nullptr);
  HWND grandchild = CreateWindowExW(0, TEST_CLASS, L"b", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, first,
                                    nullptr, nullptr, nullptr);
  HWND second = CreateWindowExW(0, TEST_CLASS, L"c", WS_CHILD, 20, 0, 10, 10, main, nullptr,
                                nullptr, nullptr);
  HWND button = CreateButton(main, L"Quit", 40, 0, 10, 10, 4);
  ASSERT_TRUE(main && first && grandchild && second && button);
  // Drops the WM_CREATE of the four recorded windows, so that what follows is the close alone.
  Recorder::Instance().Clear();

  ASSERT_TRUE(platform::PostCloseRequest());
  DispatchPending();

  std::vector<std::pair<HWND, UINT>> seen;
  for (const Delivery& delivery : Recorder::Instance().Deliveries()) {
    seen.emplace_back(delivery.window, delivery.message);
    // Each window is still a window while it hears of its destruction.
    if (delivery.message == WM_DESTROY) {
      EXPECT_TRUE(delivery.isWindow);
    }
  }
  // A parent comes before its children, children come in creation order, and a whole branch is
  // finished before the next one: grandchild precedes second. The button is destroyed as well but
  // has no entry, since its messages do not go to the recorder.
  const std::vector<std::pair<HWND, UINT>> expected = {{main, WM_CLOSE},
                                                       {main, WM_DESTROY},
                                                       {first, WM_DESTROY},
                                                       {grandchild, WM_DESTROY},
                                                       {second, WM_DESTROY}};
  EXPECT_EQ(seen, expected);
  for (HWND window : {main, first, grandchild, second, button}) {
    EXPECT_FALSE(IsWindow(window));
  }
  EXPECT_EQ(platform::GetLiveObjectCounts().windows, 0u);
  EXPECT_EQ(platform::GetMainWindow(), nullptr);
}

TEST_F(WindowLifecycleTest, DestroyingAChildLeavesTheParent) {
  HWND main = CreateMainWindow();
  HWND child = CreateButton(main, L"shot", 0, 0, 10, 10, 3);
  EXPECT_TRUE(DestroyWindow(child));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_TRUE(IsWindow(main));
  EXPECT_EQ(platform::ListWindows().size(), 1u);
}

TEST_F(WindowLifecycleTest, DestroyInsideWmDestroyIsRefused) {
  DWORD innerError = ERROR_SUCCESS;
  // TRUE until the handler overwrites it, so the test fails if the inner call never ran.
  BOOL innerResult = TRUE;
  Recorder::Instance().SetHandler([&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
      innerResult = DestroyWindow(window);
      // Read at once, before DefWindowProcW below can change it.
      innerError = GetLastError();
    }
    return DefWindowProcW(window, message, wParam, lParam);
  });
  HWND main = CreateMainWindow();
  EXPECT_TRUE(DestroyWindow(main));
  EXPECT_FALSE(innerResult);
  EXPECT_EQ(innerError, ERROR_INVALID_WINDOW_HANDLE);
  // A second delivery would mean the inner call had started the destruction again.
  EXPECT_EQ(Recorder::Instance().Deliveries(WM_DESTROY).size(), 1u);
}

// Every call that takes a window refuses one that is gone, and one that is
// not a window at all, without touching anything.
TEST_F(WindowLifecycleTest, StaleAndForeignWindowHandlesAreRefused) {
  HWND destroyed = CreateMainWindow();
  ASSERT_TRUE(DestroyWindow(destroyed));
  // Made after the first was destroyed, so a platform that gave out the old handle again would
  // fail the IsWindow check below.
  HWND main = CreateMainWindow();
  HDC dc = GetDC(main);
  ASSERT_NE(dc, nullptr);
  // A live handle of another kind: it exists, so a lookup that ignored the kind would accept it.
  HWND foreign = reinterpret_cast<HWND>(dc);
  HWND invented = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
  for (HWND stale : {destroyed, foreign, invented}) {
    SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(stale));
    Recorder::Instance().Clear();
    EXPECT_FALSE(IsWindow(stale));
    // Each entry returns true when its call reports refusal in its own way: FALSE, 0, a null DC or
    // -1.
    const struct {
      const char* call;
      std::function<bool()> refused;
    } calls[] = {
        {"DestroyWindow", [&] { return !DestroyWindow(stale); }},
        {"ShowWindow", [&] { return !ShowWindow(stale, SW_SHOW); }},
        {"UpdateWindow", [&] { return !UpdateWindow(stale); }},
        {"GetWindowRect",
         [&] {
           RECT r{};
           return !GetWindowRect(stale, &r);
         }},
        {"PostMessageW", [&] { return !PostMessageW(stale, WM_CLOSE, 0, 0); }},
        {"SendMessageW", [&] { return SendMessageW(stale, WM_CLOSE, 0, 0) == 0; }},
        {"GetDC", [&] { return GetDC(stale) == nullptr; }},
        {"GetMessageW filter",
         [&] {
           MSG m{};
           return GetMessageW(&m, stale, 0, 0) == -1;
         }},
    };
    for (const auto& call : calls) {
      SCOPED_TRACE(call.call);
      // Cleared per call, as SendMessageW may also return 0 on success and the last error is then
      // what shows the refusal.
      SetLastError(ERROR_SUCCESS);
      EXPECT_TRUE(call.refused());
      EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    }
    const MSG message{stale, WM_CLOSE, 0, 0, 0, {0, 0}};
    EXPECT_EQ(DispatchMessageW(&message), 0);
    EXPECT_TRUE(Recorder::Instance().Deliveries().empty());
  }
  EXPECT_TRUE(IsWindow(main));
  // The context passed as a window above must have survived those calls.
  EXPECT_EQ(ReleaseDC(main, dc), 1);
}

TEST_F(WindowLifecycleTest, OnlyTheOwnerThreadRunsAWindowsProcedure) {
  HWND main = CreateMainWindow();
  Recorder::Instance().Clear();
  // These start at values the checks reject, so each has to be written by the other thread.
  BOOL destroyed = TRUE;
  LRESULT sent = 1;
  DWORD destroyError = 0;
  DWORD sendError = 0;
  std::thread other([&] {
    destroyed = DestroyWindow(main);
    // The last error belongs to the calling thread, so it is copied here and not read after the
    // join.
    destroyError = GetLastError();
    sent = SendMessageW(main, WM_CLOSE, 0, 0);
    sendError = GetLastError();
  });
  other.join();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(destroyError, ERROR_ACCESS_DENIED);
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(sendError, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(IsWindow(main));
  EXPECT_TRUE(Recorder::Instance().Deliveries().empty());
}

TEST_F(WindowLifecycleTest, SendMessageOnTheOwnerThreadCallsTheProcedureAtOnce) {
  HWND main = CreateMainWindow();
  Recorder::Instance().SetHandler([](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    return message == WM_COMMAND ? static_cast<LRESULT>(wParam + lParam) : 0;
  });
  // No dispatch is needed: the handler's 40 + 2 comes straight back as the result.
  EXPECT_EQ(SendMessageW(main, WM_COMMAND, 40, 2), 42);
  EXPECT_EQ(Recorder::Instance().Deliveries(WM_COMMAND).size(), 1u);
}

namespace titles {
std::mutex mutex;
std::vector<std::wstring> seen;
// A plain function, as the display table holds function pointers; the title is copied into seen,
// so its pointer is not needed after the call.
void Record(const wchar_t* title) {
  std::lock_guard lock(mutex);
  seen.emplace_back(title);
}
}  // namespace titles

TEST_F(WindowLifecycleTest, TheFirstTopLevelWindowNamesTheDisplay) {
  titles::seen.clear();
  const platform::DisplayBackend display{"titles", nullptr, nullptr, titles::Record, nullptr};
  platform::SetDisplay(&display);
  HWND main = CreateMainWindow(WS_VISIBLE, L"CSI_APP");
  CreateButton(main, L"capture", 0, 0, 10, 10, 1);
  CreateMainWindow(WS_VISIBLE, L"second");
  // Neither the button nor the second top-level window may add a title.
  EXPECT_EQ(titles::seen, std::vector<std::wstring>{L"CSI_APP"});
}

}  // namespace
