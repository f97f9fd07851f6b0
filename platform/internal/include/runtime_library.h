// Host libraries that only some runs need (the SDL window, the web side),
// opened when first needed rather than by the loader at start-up, so that a
// run without them neither pays their start-up time nor holds their pages.
#pragma once

#include <string>

namespace platform {

// A library opened by its soname. It stays loaded until the process ends:
// display and audio libraries register handlers and threads that do not
// survive being unloaded.
class RuntimeLibrary {
 public:
  // Opens `soname` (for example "libSDL2-2.0.so.0"); on failure, false with
  // a line naming the library, the loader's reason and the Debian package
  // that provides it. Opening one already open is cheap.
  bool Open(const char* soname, const char* package, std::string* error);

  // Looks up the function `name` into `function`; false with a line naming
  // it when the library lacks it (a version too old).
  template <class Function>
  bool Find(const char* name, Function*& function, std::string* error) const {
    void* address = FindAddress(name, error);
    // A function pointer from dlsym's object pointer, as POSIX allows.
    function = reinterpret_cast<Function*>(address);
    return address != nullptr;
  }

  bool IsOpen() const { return handle_ != nullptr; }

 private:
  void* FindAddress(const char* name, std::string* error) const;

  void* handle_ = nullptr;
  std::string soname_;
};

}  // namespace platform
