// LocalAlloc and LocalFree, with the set of live blocks that lets a foreign or
// already-freed pointer be refused instead of handed to free().
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

#include "kernel/faults.h"
#include "kernel/kernel_parts.h"
#include "platform.h"

namespace {

// Far more than the device has; a request beyond it is refused as out of
// memory rather than passed to the host allocator.
constexpr std::size_t HEAP_LARGEST_BLOCK = std::size_t{1} << 30;
constexpr UINT HEAP_KNOWN_FLAGS = LMEM_FIXED | LMEM_ZEROINIT;

std::mutex heapMutex;
std::unordered_set<void*> liveBlocks;

}  // namespace

HLOCAL LocalAlloc(UINT flags, std::size_t bytes) {
  if ((flags & ~HEAP_KNOWN_FLAGS) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (platform::ShouldFail(platform::Fault::LocalAlloc) || bytes > HEAP_LARGEST_BLOCK) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // A zero-byte block is still a distinct, freeable block.
  const std::size_t size = bytes == 0 ? 1 : bytes;
  void* block = (flags & LMEM_ZEROINIT) ? std::calloc(1, size) : std::malloc(size);
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  try {
    std::lock_guard lock(heapMutex);
    liveBlocks.insert(block);
  } catch (const std::bad_alloc&) {
    // The set could not keep it, so it would be refused when freed.
    std::free(block);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return block;
}

HLOCAL LocalFree(HLOCAL memory) {
  if (!memory) {
    return nullptr;
  }
  {
    std::lock_guard lock(heapMutex);
    if (liveBlocks.erase(memory) == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return memory;
    }
  }
  std::free(memory);
  return nullptr;
}

namespace platform::kernel {

std::size_t HeapBlockCount() {
  std::lock_guard lock(heapMutex);
  return liveBlocks.size();
}

void ResetHeap() {
  std::lock_guard lock(heapMutex);
  for (void* block : liveBlocks) {
    std::free(block);
  }
  liveBlocks.clear();
}

}  // namespace platform::kernel
