// Loading libSDL2 for the SDL display and filling its table of functions.
#include "display/sdl_library.h"

#include <SDL_syswm.h>

#include <type_traits>

#include "runtime_library.h"

namespace platform::display {
namespace {

constexpr const char* LIBRARY_SONAME = "libSDL2-2.0.so.0";
constexpr const char* LIBRARY_PACKAGE = "libsdl2-2.0-0";

static_assert(
    std::is_same_v<decltype(SdlLibrary::GetWindowWMInfo), decltype(&::SDL_GetWindowWMInfo)>);

// The first caller runs the load while concurrent callers wait; a failed result is kept too, so
// later calls do not try again.
const LoadedFunctions<SdlLibrary>& Loaded() {
  static const auto loaded = LoadFunctions<SdlLibrary>(
      LIBRARY_SONAME, LIBRARY_PACKAGE, [](FunctionFinder& find, SdlLibrary& table) {
// For Init this becomes find("SDL_Init", table.Init), so symbol and member names cannot drift
// apart.
#define CSI_SDL_FIND(name) find("SDL_" #name, table.name);
        CSI_SDL_FUNCTIONS(CSI_SDL_FIND)
#undef CSI_SDL_FIND
        find("SDL_GetWindowWMInfo", table.GetWindowWMInfo);
      });
  return loaded;
}

}  // namespace

bool LoadSdlLibrary(std::string* error) { return SayWhetherLoaded(Loaded(), error); }

// A first call here would also start the load, but a failure's text comes only through
// LoadSdlLibrary.
const SdlLibrary& Sdl() { return Loaded().functions; }

}  // namespace platform::display
