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
  // it and the package when the library lacks it (a version too old).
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
  std::string package_;
};

// A library's table of functions, filled once for the process.
template <class Functions>
struct LoadedFunctions {
  Functions functions{};
  bool loaded = false;
  std::string error;  // why not, when not loaded
};

// Finds functions one after another in an open library; after the first
// that is missing it finds no more, and its line is kept.
class FunctionFinder {
 public:
  FunctionFinder(const RuntimeLibrary& library, std::string* error)
      : library_(library), error_(error) {}

  template <class Function>
  void operator()(const char* name, Function*& function) {
    found_ = found_ && library_.Find(name, function, error_);
  }
  bool AllFound() const { return found_; }

 private:
  const RuntimeLibrary& library_;
  std::string* error_;
  bool found_ = true;
};

// Opens `soname` and fills a table with `findEach(finder, table)`, which
// calls finder(name, table.member) for each function. Called from a
// function-local static, the first caller loads and any other waits for it;
// a library that cannot be loaded stays so, with its line kept.
template <class Functions, class FindEach>
LoadedFunctions<Functions> LoadFunctions(const char* soname, const char* package,
                                         FindEach findEach) {
  LoadedFunctions<Functions> result;
  RuntimeLibrary library;  // the library stays loaded when this goes
  if (library.Open(soname, package, &result.error)) {
    FunctionFinder finder(library, &result.error);
    findEach(finder, result.functions);
    result.loaded = finder.AllFound();
  }
  return result;
}

// Whether the table is loaded; when not, its line goes to `error`.
template <class Functions>
bool SayWhetherLoaded(const LoadedFunctions<Functions>& loaded, std::string* error) {
  if (!loaded.loaded && error) {
    *error = loaded.error;
  }
  return loaded.loaded;
}

}  // namespace platform
