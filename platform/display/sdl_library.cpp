// Loading libSDL2 for the SDL display and filling its table of functions.
#include "display/sdl_library.h"

#include <SDL_syswm.h>

#include <mutex>
#include <type_traits>

#include "runtime_library.h"

namespace platform::display {
namespace {

constexpr const char* SDL_SONAME = "libSDL2-2.0.so.0";
constexpr const char* SDL_PACKAGE = "libsdl2-2.0-0";

static_assert(
    std::is_same_v<decltype(SdlLibrary::GetWindowWMInfo), decltype(&::SDL_GetWindowWMInfo)>);

// Written only under the lock and only until a load succeeds; from then on
// read by any thread without it (the display publishes its window, and so
// every later use, under its own lock).
std::mutex sdlLoadMutex;
RuntimeLibrary sdlLibrary;
SdlLibrary sdlTable;
bool sdlLoaded = false;

bool FindSdlFunctions(SdlLibrary& table, std::string* error) {
#define CSI_SDL_FIND(name)                                 \
  if (!sdlLibrary.Find("SDL_" #name, table.name, error)) { \
    return false;                                          \
  }
  CSI_SDL_FUNCTIONS(CSI_SDL_FIND)
#undef CSI_SDL_FIND
  return sdlLibrary.Find("SDL_GetWindowWMInfo", table.GetWindowWMInfo, error);
}

}  // namespace

bool LoadSdlLibrary(std::string* error) {
  std::lock_guard lock(sdlLoadMutex);
  if (sdlLoaded) {
    return true;
  }
  if (!sdlLibrary.Open(SDL_SONAME, SDL_PACKAGE, error)) {
    return false;
  }
  SdlLibrary table;
  if (!FindSdlFunctions(table, error)) {
    return false;
  }
  sdlTable = table;
  sdlLoaded = true;
  return true;
}

const SdlLibrary& Sdl() { return sdlTable; }

}  // namespace platform::display
