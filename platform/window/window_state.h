// The windowing layer's shared records: window classes, windows and the lock
// that guards how they change.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gdi/screen_surface.h"
#include "kernel/handle_table.h"
#include "platform.h"

namespace platform::window {

class MessageQueue;
struct Window;

struct WindowClass {
  std::wstring name;
  ATOM atom = 0;
  WNDPROC procedure = nullptr;
  HBRUSH background = nullptr;
  // Predefined classes draw their own face instead of the background brush.
  void (*paintFace)(gdi::ScreenCanvas& canvas, const Window& window) = nullptr;
  bool predefined = false;
};

// Fields marked "fixed" are set before the window's handle is handed out and
// never change; the rest are read and written under WindowingMutex().
struct Window {
  HWND handle = nullptr;  // WindowingMutex(): set as the window enters the table; callers use the
                          // handle they hold
  std::shared_ptr<const WindowClass> windowClass;  // fixed
  HWND parent = nullptr;                           // fixed; null for a top-level window
  std::wstring text;                               // fixed
  RECT rect{};                                     // fixed, screen coordinates
  DWORD style = 0;                                 // fixed
  DWORD exStyle = 0;                               // fixed
  int id = 0;                                      // fixed
  std::uint64_t serial = 0;                        // fixed: creation order
  std::thread::id ownerThread;                     // fixed
  std::shared_ptr<MessageQueue> queue;             // fixed: the owner thread's queue
  std::shared_ptr<gdi::DrawTarget> drawTarget;     // fixed pointer; its state under the screen lock

  std::vector<HWND> children;  // in creation order; the last is on top
  bool visible = false;        // its own show state
  bool onScreen = false;       // visible and every ancestor too
  bool pressed = false;        // a button held down
  bool destroying = false;     // DestroyWindow has begun
};

std::mutex& WindowingMutex();
HandleTable<Window>& Windows();

// Drops every window without calling a procedure (window_tree.cpp).
void ResetWindowTree();

// Classes (window_class.cpp). The name may also be an atom in a pointer.
std::shared_ptr<const WindowClass> FindClass(LPCWSTR name);
void ResetClasses();

// Painting (window_paint.cpp), with WindowingMutex() held: fills a window
// that has just come on screen and everything visible inside it.
void PaintWindowTree(const Window& window);
// Repaints one window alone (a button changing state), with the lock held.
void PaintWindowFace(const Window& window);

// The predefined button class (button.cpp).
LRESULT ButtonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PaintButtonFace(gdi::ScreenCanvas& canvas, const Window& window);

// Whether the calling thread may run window's procedure directly.
bool IsOwnedByThisThread(const Window& window);

// Mouse capture (input.cpp): forgets a window that is going away; lock held.
void ForgetMouseCapture(HWND window);
void ResetInput();

// The message box journal (message_box.cpp).
void ResetMessageBoxLog();

}  // namespace platform::window
