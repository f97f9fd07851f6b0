// What each platform layer offers to the platform-wide seams: its part of the
// live-object counts and of the reset between tests.
#pragma once

#include "platform_seams.h"

namespace platform {

void AddKernelCounts(LiveObjectCounts& counts);
void AddWindowCounts(LiveObjectCounts& counts);
void AddGdiCounts(LiveObjectCounts& counts);

// Called in this order by ResetPlatform: windows first (they hold DCs), then
// GDI, then the kernel (threads, files, drivers, faults, heap bookkeeping).
void ResetWindowing();
void ResetGdi();
void ResetKernel();

}  // namespace platform
