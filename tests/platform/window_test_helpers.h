// Shared pieces of the windowing and GDI tests: a recording window class, a
// fixture that starts from a clean platform, and running the calling
// thread's message loop until everything queued so far was dispatched.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include <platform.h>
#include <platform_seams.h>

namespace windowtest {

inline constexpr LPCWSTR TEST_CLASS = L"TESTCLASS";

// A strip of buttons laid out as the viewer's: id, label, x, width; y 2, height 20.
struct StripButton {
  int id;
  LPCWSTR label;
  int x;
  int width;
};
inline constexpr StripButton STRIP[] = {
    {1, L"capture", 0, 55}, {2, L"stop", 60, 40}, {3, L"shot", 105, 40}, {4, L"Quit", 150, 40},
    {5, L"+", 205, 15},     {6, L"-", 220, 15},   {7, L"RGB", 250, 50},  {8, L"YUV", 300, 50},
};
inline constexpr int STRIP_TOP = 2;
inline constexpr int STRIP_HEIGHT = 20;

struct Delivery {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  BOOL isWindow;  // IsWindow(window) while the procedure ran
};

// What the test class's procedure saw, in order, and what it should do.
class Recorder {
 public:
  static Recorder& Instance() {
    static Recorder recorder;
    return recorder;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    deliveries_.clear();
    handler_ = nullptr;
  }
  // Called for every message after it is recorded; its result is the
  // procedure's. Unset: DefWindowProcW.
  void SetHandler(std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  std::vector<Delivery> Deliveries() const {
    std::lock_guard lock(mutex_);
    return deliveries_;
  }
  std::vector<Delivery> Deliveries(UINT message) const {
    std::vector<Delivery> matching;
    for (const Delivery& delivery : Deliveries()) {
      if (delivery.message == message) {
        matching.push_back(delivery);
      }
    }
    return matching;
  }
  static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Instance().Deliver(window, message, wParam, lParam);
  }

 private:
  LRESULT Deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> handler;
    {
      std::lock_guard lock(mutex_);
      deliveries_.push_back(Delivery{window, message, wParam, lParam, IsWindow(window)});
      handler = handler_;
    }
    return handler ? handler(window, message, wParam, lParam)
                   : DefWindowProcW(window, message, wParam, lParam);
  }

  mutable std::mutex mutex_;
  std::vector<Delivery> deliveries_;
  std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> handler_;
};

inline ATOM RegisterTestClass(LPCWSTR name = TEST_CLASS, HBRUSH background = nullptr) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = Recorder::Procedure;
  windowClass.hbrBackground = background;
  windowClass.lpszClassName = name;
  return RegisterClassW(&windowClass);
}

// A main window as the tool makes it: no caption, default place and size.
inline HWND CreateMainWindow(DWORD style = WS_VISIBLE, LPCWSTR title = L"MAIN") {
  return CreateWindowExW(0, TEST_CLASS, title, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
}

inline HWND CreateButton(HWND parent, LPCWSTR label, int x, int y, int width, int height, int id,
                         DWORD style = WS_CHILD | WS_VISIBLE) {
  return CreateWindowExW(0, L"BUTTON", label, style, x, y, width, height, parent,
                         reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr,
                         nullptr);
}

// Queues a quit message behind everything posted so far and runs the loop to
// it: every earlier message has been dispatched on return. Returns the quit
// message's wParam.
inline WPARAM DispatchPending() {
  PostQuitMessage(0);
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return message.wParam;
}

class WindowTest : public ::testing::Test {
 protected:
  static constexpr int SCREEN_WIDTH = 320;
  static constexpr int SCREEN_HEIGHT = 240;

  void SetUp() override {
    platform::ResetPlatform();
    Recorder::Instance().Clear();
    platform::CreateScreen(SCREEN_WIDTH, SCREEN_HEIGHT);
    ASSERT_NE(RegisterTestClass(TEST_CLASS, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
  }
  void TearDown() override {
    platform::ResetPlatform();
    Recorder::Instance().Clear();
  }
};

}  // namespace windowtest
