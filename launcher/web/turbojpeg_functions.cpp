// libturbojpeg's functions, found in the library when the web side starts.
#include "web/turbojpeg_functions.h"

#include <runtime_library.h>

namespace launcher {
namespace {

struct LoadedTurboJpeg {
  TurboJpegFunctions functions;
  bool loaded = false;
  std::string error;
};

LoadedTurboJpeg Open() {
  LoadedTurboJpeg result;
  platform::RuntimeLibrary library;  // the library stays loaded after it goes
  if (!library.Open(TURBOJPEG_SONAME, TURBOJPEG_PACKAGE, &result.error)) {
    return result;
  }
  TurboJpegFunctions& f = result.functions;
  bool found = true;
  auto find = [&](const char* name, auto*& function) {
    found = found && library.Find(name, function, &result.error);
  };
  find("tjInitCompress", f.InitCompress);
  find("tjDestroy", f.Destroy);
  find("tjBufSize", f.BufSize);
  find("tjCompress2", f.Compress2);
  find("tjGetErrorStr2", f.GetErrorStr2);
  if (!found) {
    result.error += std::string(" (the Debian package ") + TURBOJPEG_PACKAGE + ")";
    return result;
  }
  result.loaded = true;
  return result;
}

// A function-local static: the first caller opens the library, any other
// waits for it, and every one after reads the finished table.
const LoadedTurboJpeg& Loaded() {
  static const LoadedTurboJpeg loaded = Open();
  return loaded;
}

}  // namespace

bool LoadTurboJpeg(std::string* error) {
  const LoadedTurboJpeg& loaded = Loaded();
  if (!loaded.loaded && error) {
    *error = loaded.error;
  }
  return loaded.loaded;
}

// Reports no failure itself, which is why LoadTurboJpeg has to be asked first.
const TurboJpegFunctions& Tj() { return Loaded().functions; }

}  // namespace launcher
