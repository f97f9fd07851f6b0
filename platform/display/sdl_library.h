// SDL2's functions as the SDL display calls them: a table filled from
// libSDL2 when that display is first chosen, so that every other run (headless,
// --help) never loads SDL and the audio, Wayland and desktop libraries it
// brings with it.
#pragma once

#include <SDL.h>

#include <string>

// Declared in SDL_syswm.h, which brings Xlib's macros along: only the X
// code includes it.
struct SDL_SysWMinfo;

namespace platform::display {

// Each F(Name) is SDL_Name, found under that name.
#define CSI_SDL_FUNCTIONS(F)  \
  F(ConvertPixels)            \
  F(CreateRenderer)           \
  F(CreateTexture)            \
  F(CreateWindow)             \
  F(Delay)                    \
  F(DestroyRenderer)          \
  F(DestroyTexture)           \
  F(DestroyWindow)            \
  F(EventState)               \
  F(FillRect)                 \
  F(GetCurrentDisplayMode)    \
  F(GetDisplayUsableBounds)   \
  F(GetError)                 \
  F(GetRendererInfo)          \
  F(GetRendererOutputSize)    \
  F(GetWindowDisplayIndex)    \
  F(GetWindowSize)            \
  F(GetWindowSurface)         \
  F(Init)                     \
  F(LockSurface)              \
  F(LockTexture)              \
  F(MapRGB)                   \
  F(PollEvent)                \
  F(PushEvent)                \
  F(Quit)                     \
  F(RegisterEvents)           \
  F(RenderClear)              \
  F(RenderCopy)               \
  F(RenderPresent)            \
  F(SetError)                 \
  F(SetHint)                  \
  F(SetRenderDrawColor)       \
  F(SetWindowTitle)           \
  F(ShowSimpleMessageBox)     \
  F(ShowWindow)               \
  F(UnlockSurface)            \
  F(UnlockTexture)            \
  F(UpdateWindowSurface)      \
  F(UpdateWindowSurfaceRects) \
  F(WaitEventTimeout)         \
  F(getenv)

struct SdlLibrary {
#define CSI_SDL_MEMBER(name) decltype(&::SDL_##name) name = nullptr;
  CSI_SDL_FUNCTIONS(CSI_SDL_MEMBER)
#undef CSI_SDL_MEMBER
  // SDL_GetWindowWMInfo, spelled out to keep SDL_syswm.h out of here; the
  // table's source checks it against SDL's own declaration.
  SDL_bool (*GetWindowWMInfo)(SDL_Window* window, SDL_SysWMinfo* info) = nullptr;
};

// Opens libSDL2 and fills the table, once for the process; later calls (from
// any thread) give the first one's answer and cost nothing. False, with a line naming the library
// and the Debian package that provides it, when it cannot be loaded or lacks a function.
bool LoadSdlLibrary(std::string* error);

// The table; its entries are usable once LoadSdlLibrary has succeeded, which
// the SDL display ensures before it makes any SDL call.
const SdlLibrary& Sdl();

}  // namespace platform::display
