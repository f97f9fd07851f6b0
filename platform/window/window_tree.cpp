// Windows: creation with WM_CREATE, the parent/child tree, showing (with the
// first paint), destruction with WM_DESTROY, and the window seams.
#include <algorithm>
#include <limits>

#include "kernel/faults.h"
#include "kernel/guarded_call.h"
#include "platform_seams.h"
#include "window/message_queue.h"
#include "window/window_state.h"

namespace platform::window {
namespace {

// Show commands 1 to 11 all make a window visible; there is no minimised or
// maximised state here.
constexpr int SHOW_LAST_COMMAND = 11;

struct TreeState {
  std::uint64_t nextSerial = 1;  // WindowingMutex()
  bool titleGiven = false;       // WindowingMutex(): the first top-level window named the display
};

TreeState& Tree() {
  static TreeState tree;
  return tree;
}

LONG ClampToLong(std::int64_t value) {
  return static_cast<LONG>(std::clamp<std::int64_t>(value, std::numeric_limits<LONG>::min(),
                                                    std::numeric_limits<LONG>::max()));
}

// Where a new window goes. Every window here is without a non-client area, so
// a child's client coordinates are offsets from its parent's top-left corner;
// a top-level window at the default position and size covers the screen.
RECT PlaceWindow(const Window* parent, int x, int y, int width, int height) {
  std::int64_t left = x;
  std::int64_t top = y;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
  if (parent) {
    if (x == CW_USEDEFAULT) {
      left = top = 0;
    }
    if (width == CW_USEDEFAULT) {
      width = height = 0;
    }
    left += parent->rect.left;
    top += parent->rect.top;
  } else {
    if (x == CW_USEDEFAULT) {
      left = top = 0;
    }
    if (width == CW_USEDEFAULT) {
      width = static_cast<int>(std::max<std::int64_t>(ScreenWidth() - left, 0));
      height = static_cast<int>(std::max<std::int64_t>(ScreenHeight() - top, 0));
    }
  }
  right = left + std::max(width, 0);
  bottom = top + std::max(height, 0);
  return RECT{ClampToLong(left), ClampToLong(top), ClampToLong(right), ClampToLong(bottom)};
}

bool IsParentOnScreen(const Window& window) {
  if (!window.parent) {
    return true;
  }
  auto parent = Windows().Find(window.parent);
  return parent && parent->onScreen;
}

// Lock held. A window comes on screen with every visible descendant, or goes
// off screen with all of them.
void SetOnScreen(Window& window, bool onScreen) {
  window.onScreen = onScreen;
  gdi::SetDrawTargetShown(*window.drawTarget, onScreen);
  for (HWND handle : window.children) {
    auto child = Windows().Find(handle);
    if (child && (child->visible || !onScreen)) {
      SetOnScreen(*child, onScreen);
    }
  }
}

// Lock held. Returns whether the window was visible before.
bool SetVisible(Window& window, bool visible) {
  const bool wasVisible = window.visible;
  if (wasVisible == visible) {
    return wasVisible;
  }
  window.visible = visible;
  if (visible && IsParentOnScreen(window)) {
    SetOnScreen(window, true);
    PaintWindowTree(window);
  } else if (!visible && window.onScreen) {
    // What lay under the window is not repainted: later pictures draw over it.
    SetOnScreen(window, false);
  }
  return wasVisible;
}

// WM_DESTROY to the window, then its children the same way, then the window
// is freed. The caller has marked the window as being destroyed.
void DestroyTree(HWND handle, const std::shared_ptr<Window>& window) {
  window->windowClass->procedure(handle, WM_DESTROY, 0, 0);
  std::vector<HWND> children;
  {
    std::lock_guard lock(WindowingMutex());
    children = window->children;
  }
  for (HWND childHandle : children) {
    auto child = Windows().Find(childHandle);
    if (!child) {
      continue;
    }
    {
      std::lock_guard lock(WindowingMutex());
      if (child->destroying) {
        continue;
      }
      child->destroying = true;
    }
    DestroyTree(childHandle, child);
  }
  std::lock_guard lock(WindowingMutex());
  if (window->parent) {
    if (auto parent = Windows().Find(window->parent)) {
      std::erase(parent->children, handle);
    }
  }
  Windows().Remove(handle);
  ForgetMouseCapture(handle);
  window->onScreen = false;
  // After this no blit through a DC of the window reaches the screen.
  gdi::RetireDrawTarget(*window->drawTarget);
}

}  // namespace

std::mutex& WindowingMutex() {
  static std::mutex mutex;
  return mutex;
}

HandleTable<Window>& Windows() {
  static HandleTable<Window> table(HandleKind::Window);
  return table;
}

void ResetWindowTree() {
  std::lock_guard lock(WindowingMutex());
  for (const auto& [handle, window] : Windows().Snapshot()) {
    gdi::RetireDrawTarget(*window->drawTarget);
  }
  Windows().Clear();
  Tree() = TreeState{};
}

}  // namespace platform::window

namespace platform::window {
namespace {

// The record of a new window, laid out against its parent (null: top level).
std::shared_ptr<Window> MakeWindow(std::shared_ptr<const WindowClass> windowClass,
                                   const std::shared_ptr<Window>& parent, HWND parentHandle,
                                   LPCWSTR windowName, DWORD style, DWORD exStyle, int x, int y,
                                   int width, int height, HMENU menu) {
  auto window = std::make_shared<Window>();
  window->windowClass = std::move(windowClass);
  window->parent = parent ? parentHandle : nullptr;
  window->text = windowName ? windowName : L"";
  window->rect = PlaceWindow(parent.get(), x, y, width, height);
  window->style = style;
  window->exStyle = exStyle;
  window->id = parent ? static_cast<int>(reinterpret_cast<std::uintptr_t>(menu)) : 0;
  window->ownerThread = std::this_thread::get_id();
  window->queue = QueueOfThisThread();
  window->drawTarget = std::make_shared<platform::gdi::DrawTarget>();
  window->drawTarget->rect = window->rect;
  window->drawTarget->clip =
      parent ? platform::gdi::IntersectRects(window->rect, parent->drawTarget->clip) : window->rect;
  window->drawTarget->topLevel = !parent;
  return window;
}

// Gives the window its handle and its place under its parent; null when the
// parent began to be destroyed meanwhile.
HWND InsertWindow(const std::shared_ptr<Window>& window, const std::shared_ptr<Window>& parent) {
  std::lock_guard lock(WindowingMutex());
  if (parent && parent->destroying) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  window->serial = Tree().nextSerial++;
  const HWND handle = static_cast<HWND>(Windows().Insert(window));
  window->handle = handle;
  if (parent) {
    parent->children.push_back(handle);
  }
  return handle;
}

// The procedure sees WM_CREATE with the new handle before the caller does;
// -1 refuses the creation. Then the window is shown, and the first top-level
// window gives the display its title. Null when the creation failed.
HWND FinishCreation(HWND handle, const std::shared_ptr<Window>& window, bool topLevel) {
  if (window->windowClass->procedure(handle, WM_CREATE, 0, 0) == -1) {
    if (IsWindow(handle)) {
      {
        std::lock_guard lock(WindowingMutex());
        window->destroying = true;
      }
      DestroyTree(handle, window);
    }
    SetLastError(ERROR_GEN_FAILURE);
    return nullptr;
  }
  const platform::DisplayBackend* display = nullptr;
  {
    std::lock_guard lock(WindowingMutex());
    if (!Windows().Find(handle) || window->destroying) {  // its WM_CREATE destroyed it
      SetLastError(ERROR_GEN_FAILURE);
      return nullptr;
    }
    if (window->style & WS_VISIBLE) {
      SetVisible(*window, true);
    }
    if (topLevel && !Tree().titleGiven) {
      Tree().titleGiven = true;
      display = platform::window::CurrentDisplay();
    }
  }
  if (display && display->setTitle) {
    display->setTitle(window->text.c_str());
  }
  return handle;
}

}  // namespace
}  // namespace platform::window

using namespace platform::window;

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parentHandle, HMENU menu, HINSTANCE,
                     LPVOID) {
  return platform::kernel::GuardCall(static_cast<HWND>(nullptr), [&]() -> HWND {
    auto windowClass = FindClass(className);
    if (!windowClass) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    const bool isChild = (style & WS_CHILD) != 0;
    std::shared_ptr<Window> parent;
    if (isChild || parentHandle) {
      // A top-level window may name an owner; it must be a live window too.
      parent = Windows().Find(parentHandle);
      if (!parent) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
    }
    if (!isChild) {
      parent.reset();
    }
    if (platform::ShouldFail(platform::Fault::CreateWindow)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    const auto window = MakeWindow(std::move(windowClass), parent, parentHandle, windowName, style,
                                   exStyle, x, y, width, height, menu);
    const HWND handle = InsertWindow(window, parent);
    if (!handle) {
      return nullptr;
    }
    return FinishCreation(handle, window, !parent);
  });
}

BOOL DestroyWindow(HWND handle) {
  return platform::kernel::GuardCall(FALSE, [&]() -> BOOL {
    auto window = Windows().Find(handle);
    if (!window) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // Only the owner thread may destroy a window: its procedure gets WM_DESTROY.
    if (!IsOwnedByThisThread(*window)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    {
      std::lock_guard lock(WindowingMutex());
      if (window->destroying) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
      }
      window->destroying = true;
    }
    DestroyTree(handle, window);
    return TRUE;
  });
}

BOOL IsWindow(HWND handle) { return Windows().Find(handle) ? TRUE : FALSE; }

BOOL ShowWindow(HWND handle, int showCommand) {
  return platform::kernel::GuardCall(FALSE, [&]() -> BOOL {
    auto window = Windows().Find(handle);
    if (!window) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (showCommand < SW_HIDE || showCommand > SHOW_LAST_COMMAND) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    std::lock_guard lock(WindowingMutex());
    return SetVisible(*window, showCommand != SW_HIDE) ? TRUE : FALSE;
  });
}

// Painting happens when a window comes on screen, so nothing is pending here.
BOOL UpdateWindow(HWND handle) {
  return platform::kernel::GuardCall(FALSE, [&]() -> BOOL {
    if (!IsWindow(handle)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    return TRUE;
  });
}

BOOL GetWindowRect(HWND handle, RECT* rect) {
  return platform::kernel::GuardCall(FALSE, [&]() -> BOOL {
    auto window = Windows().Find(handle);
    if (!window) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (!rect) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *rect = window->rect;
    return TRUE;
  });
}

namespace platform {

std::vector<WindowInfo> ListWindows() {
  auto all = Windows().Snapshot();
  std::sort(all.begin(), all.end(),
            [](const auto& a, const auto& b) { return a.second->serial < b.second->serial; });
  std::vector<WindowInfo> infos;
  std::lock_guard lock(WindowingMutex());
  for (const auto& [handle, window] : all) {
    infos.push_back(WindowInfo{window->handle, window->parent, window->windowClass->name,
                               window->text, window->rect, window->style, window->id,
                               window->visible, window->pressed, window->exStyle});
  }
  return infos;
}

HWND GetMainWindow() {
  std::lock_guard lock(WindowingMutex());
  std::shared_ptr<Window> first;
  // Without a copy of the table: the launcher's threads ask this often, and it
  // must answer even when memory has run out.
  Windows().ForEach([&first](void*, const std::shared_ptr<Window>& window) {
    if (window->parent || window->destroying) {
      return;
    }
    if (!first || window->serial < first->serial) {
      first = window;
    }
  });
  return first ? first->handle : nullptr;
}

}  // namespace platform
