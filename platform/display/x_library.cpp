// Loading libX11 for the SDL display's X watch and filling its table of
// functions.
#include "display/x_library.h"

#include <mutex>

#include "runtime_library.h"

namespace platform::display {
namespace {

constexpr const char* X_SONAME = "libX11.so.6";
constexpr const char* X_PACKAGE = "libx11-6";

// Written only under the lock and only until a load succeeds; from then on
// read by any thread without it (the SDL display starts, and so installs the
// handlers that use it, only after the load).
std::mutex xLoadMutex;
RuntimeLibrary xLibrary;
XLibrary xTable;
bool xLoaded = false;

bool FindXFunctions(XLibrary& table, std::string* error) {
#define CSI_X_FIND(name)                              \
  if (!xLibrary.Find("X" #name, table.name, error)) { \
    return false;                                     \
  }
  CSI_X_FUNCTIONS(CSI_X_FIND)
#undef CSI_X_FIND
  return true;
}

}  // namespace

bool LoadXLibrary(std::string* error) {
  std::lock_guard lock(xLoadMutex);
  if (xLoaded) {
    return true;
  }
  if (!xLibrary.Open(X_SONAME, X_PACKAGE, error)) {
    return false;
  }
  XLibrary table;
  if (!FindXFunctions(table, error)) {
    return false;
  }
  xTable = table;
  xLoaded = true;
  return true;
}

const XLibrary& Xlib() { return xTable; }

}  // namespace platform::display
