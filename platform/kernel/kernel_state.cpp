// The kernel's share of the platform seams: CloseHandle over every kernel
// object kind, live counts, and the reset between tests.
#include "kernel/guarded_call.h"
#include "kernel/kernel_parts.h"
#include "layer_hooks.h"
#include "platform.h"

BOOL CloseHandle(HANDLE object) {
  return platform::kernel::GuardCall(FALSE, [&]() -> BOOL {
    if (platform::kernel::CloseFileHandle(object) || platform::kernel::CloseThreadHandle(object)) {
      return TRUE;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  });
}

namespace platform {

void AddKernelCounts(LiveObjectCounts& counts) {
  counts.files += kernel::OpenFileCount();
  counts.threads += kernel::ThreadHandleCount();
  counts.heapBlocks += kernel::HeapBlockCount();
}

void ResetKernel() {
  ClearFaults();
  kernel::ResetDebugOutput();
  kernel::ResetDeviceIo();
  kernel::ResetThreads();
  kernel::ResetHeap();
  SetLastError(ERROR_SUCCESS);
}

}  // namespace platform
