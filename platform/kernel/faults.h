// Injected failures: the platform's calls ask here whether to fail this time.
#pragma once

#include "platform_seams.h"

namespace platform {

// True when a test has asked the next call of this kind to fail. Thread-safe.
bool ShouldFail(Fault fault);

}  // namespace platform
