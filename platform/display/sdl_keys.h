// Which virtual-key code each physical key of an SDL keyboard delivers.
#pragma once

#include <platform.h>

namespace platform {

// The code for an SDL scancode (the key's position, so the host's layout
// does not matter), or 0 for a key the device keyboard does not have.
UINT VirtualKeyOfScancode(int scancode);

}  // namespace platform
