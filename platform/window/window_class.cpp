// Window classes: RegisterClassW and the lookup by name or atom; the
// predefined "BUTTON" class is always there.
#include <cwctype>

#include "kernel/faults.h"
#include "kernel/guarded_call.h"
#include "window/window_state.h"

namespace platform::window {
namespace {

// Registered classes get atoms from here up, as string atoms do on the device;
// below it sit the predefined classes.
constexpr ATOM CLASS_FIRST_ATOM = 0xC000;
constexpr ATOM CLASS_BUTTON_ATOM = 0x0080;
// A class name below this value is an atom carried in the pointer.
constexpr std::uintptr_t CLASS_ATOM_LIMIT = 0x10000;

struct ClassRegistry {
  std::mutex mutex;
  std::vector<std::shared_ptr<const WindowClass>> classes;
  ATOM nextAtom = CLASS_FIRST_ATOM;

  ClassRegistry() { AddPredefined(); }

  void AddPredefined() {
    auto button = std::make_shared<WindowClass>();
    button->name = L"BUTTON";
    button->atom = CLASS_BUTTON_ATOM;
    button->procedure = ButtonProcedure;
    button->paintFace = PaintButtonFace;
    button->predefined = true;
    classes.push_back(std::move(button));
  }
};

ClassRegistry& Registry() {
  static ClassRegistry registry;
  return registry;
}

bool IsAtomName(LPCWSTR name) { return reinterpret_cast<std::uintptr_t>(name) < CLASS_ATOM_LIMIT; }

ATOM AtomOfName(LPCWSTR name) { return static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name)); }

// Class names compare without regard to case, as on the device.
bool SameName(const std::wstring& known, LPCWSTR name) {
  std::size_t index = 0;
  for (; name[index] != L'\0'; ++index) {
    if (index >= known.size() || std::towupper(known[index]) != std::towupper(name[index])) {
      return false;
    }
  }
  return index == known.size();
}

std::shared_ptr<const WindowClass> FindLocked(ClassRegistry& registry, LPCWSTR name) {
  for (const auto& windowClass : registry.classes) {
    if (IsAtomName(name) ? windowClass->atom == AtomOfName(name)
                         : SameName(windowClass->name, name)) {
      return windowClass;
    }
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<const WindowClass> FindClass(LPCWSTR name) {
  if (!name) {
    return nullptr;
  }
  auto& registry = Registry();
  std::lock_guard lock(registry.mutex);
  return FindLocked(registry, name);
}

void ResetClasses() {
  auto& registry = Registry();
  std::lock_guard lock(registry.mutex);
  registry.classes.clear();
  registry.nextAtom = CLASS_FIRST_ATOM;
  registry.AddPredefined();
}

}  // namespace platform::window

ATOM RegisterClassW(const WNDCLASSW* windowClass) {
  return platform::kernel::GuardCall(ATOM{0}, [&]() -> ATOM {
    using namespace platform::window;
    if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName ||
        IsAtomName(windowClass->lpszClassName) || windowClass->lpszClassName[0] == L'\0') {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (platform::ShouldFail(platform::Fault::RegisterClass)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    auto& registry = Registry();
    std::lock_guard lock(registry.mutex);
    if (FindLocked(registry, windowClass->lpszClassName)) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
    if (registry.nextAtom == 0) {  // every atom of the range handed out
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    auto added = std::make_shared<WindowClass>();
    added->name = windowClass->lpszClassName;
    added->atom = registry.nextAtom++;
    added->procedure = windowClass->lpfnWndProc;
    added->background = windowClass->hbrBackground;
    registry.classes.push_back(added);
    return added->atom;
  });
}
