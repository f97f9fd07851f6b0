// Xlib's functions as the SDL display's X watch calls them: a table filled
// from libX11 when the SDL display is first chosen, so that no other run
// loads Xlib.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace platform::display {

// Each F(Name) is XName, found under that name.
#define CSI_X_FUNCTIONS(F) \
  F(EventsQueued)          \
  F(Flush)                 \
  F(GetErrorText)          \
  F(Pending)               \
  F(SetErrorHandler)       \
  F(SetIOErrorExitHandler) \
  F(SetIOErrorHandler)     \
  F(Sync)

struct XLibrary {
#define CSI_X_MEMBER(name) decltype(&::X##name) name = nullptr;
  CSI_X_FUNCTIONS(CSI_X_MEMBER)
#undef CSI_X_MEMBER
};

// Opens libX11 and fills the table, once for the process; later calls (from
// any thread) give the first one's answer and cost nothing. False, with a line naming the library
// and the Debian package that provides it, when it cannot be loaded or lacks a function.
bool LoadXLibrary(std::string* error);

// The table; its entries are usable once LoadXLibrary has succeeded, which
// the SDL display ensures before SDL starts.
const XLibrary& Xlib();

}  // namespace platform::display
