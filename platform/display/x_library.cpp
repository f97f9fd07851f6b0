// Loading libX11 for the SDL display's X watch and filling its table of
// functions.
#include "display/x_library.h"

#include "runtime_library.h"

namespace platform::display {
namespace {

constexpr const char* X_SONAME = "libX11.so.6";
constexpr const char* X_PACKAGE = "libx11-6";

const LoadedFunctions<XLibrary>& Loaded() {
  static const auto loaded =
      LoadFunctions<XLibrary>(X_SONAME, X_PACKAGE, [](FunctionFinder& find, XLibrary& table) {
#define CSI_X_FIND(name) find("X" #name, table.name);
        CSI_X_FUNCTIONS(CSI_X_FIND)
#undef CSI_X_FIND
      });
  return loaded;
}

}  // namespace

bool LoadXLibrary(std::string* error) { return SayWhetherLoaded(Loaded(), error); }

const XLibrary& Xlib() { return Loaded().functions; }

}  // namespace platform::display
