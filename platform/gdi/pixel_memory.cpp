// Pixel memory of DIB sections: every frame the tool makes a bitmap of the
// frame's size and deletes it after the blit, so the block of the last
// bitmap is kept and cleared for the next one. Clearing a block that is
// already mapped (and mostly still in cache) costs one memset; a fresh block
// costs a page fault for every page on its first pass, or the allocator's own
// clearing, whichever it decides on.
#include "gdi/pixel_memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include <sanitizer/asan_interface.h>

namespace platform::gdi {
namespace {

// One block: the tool has at most one bitmap alive at a time, so one kept
// block serves every frame, and a size change frees the old size's block at
// the next deletion instead of keeping it resident.
struct KeptBlock {
  std::mutex mutex;
  std::uint8_t* block = nullptr;  // mutex
  std::size_t bytes = 0;          // mutex
};

// Never destroyed: a bitmap released during the process's exit still finds it.
KeptBlock& Kept() {
  static KeptBlock* const kept = new KeptBlock;
  return *kept;
}

// The kept block is invisible to AddressSanitizer while it waits, so a write
// through the pixel pointer of a deleted bitmap is still reported.
void HideWhileKept(std::uint8_t* block, std::size_t bytes) {
  ASAN_POISON_MEMORY_REGION(block, bytes);
}

void ShowWhenTaken(std::uint8_t* block, std::size_t bytes) {
  ASAN_UNPOISON_MEMORY_REGION(block, bytes);
}

}  // namespace

std::uint8_t* TakePixelMemory(std::size_t bytes) {
  std::uint8_t* reused = nullptr;
  {
    KeptBlock& kept = Kept();
    std::lock_guard lock(kept.mutex);
    if (kept.block && kept.bytes == bytes) {
      reused = std::exchange(kept.block, nullptr);
      kept.bytes = 0;
    }
  }
  if (!reused) {
    return static_cast<std::uint8_t*>(std::calloc(bytes, 1));
  }
  // Cleared outside the lock: another thread's bitmap need not wait for it.
  ShowWhenTaken(reused, bytes);
  std::memset(reused, 0, bytes);
  return reused;
}

void ReturnPixelMemory(std::uint8_t* block, std::size_t bytes) {
  if (!block) {
    return;
  }
  HideWhileKept(block, bytes);
  std::uint8_t* replaced = block;
  std::size_t replacedBytes = bytes;
  {
    KeptBlock& kept = Kept();
    std::lock_guard lock(kept.mutex);
    std::swap(kept.block, replaced);
    std::swap(kept.bytes, replacedBytes);
  }
  if (replaced) {
    ShowWhenTaken(replaced, replacedBytes);
    std::free(replaced);
  }
}

void ReleaseKeptPixelMemory() {
  std::uint8_t* block = nullptr;
  std::size_t bytes = 0;
  {
    KeptBlock& kept = Kept();
    std::lock_guard lock(kept.mutex);
    block = std::exchange(kept.block, nullptr);
    bytes = std::exchange(kept.bytes, 0);
  }
  if (block) {
    ShowWhenTaken(block, bytes);
    std::free(block);
  }
}

}  // namespace platform::gdi
