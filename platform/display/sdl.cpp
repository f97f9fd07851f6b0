// The SDL2 display: a desktop window showing the screen surface, and its input.
#include "display_backend.h"

namespace platform {

const DisplayBackend* OpenSdlDisplay(const char** error) {
  if (error) *error = "the SDL display is not built yet";
  return nullptr;
}

void CloseSdlDisplay() {}

}  // namespace platform
