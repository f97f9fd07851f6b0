// An output buffer with guard bytes on both sides: a write outside it is
// caught at once under AddressSanitizer (the guards are poisoned) and, in any
// build, by checking the guards afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_input.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define FUZZ_HAS_ASAN 1
#endif
#endif

namespace fuzz {

class GuardedBuffer {
 public:
  // A multiple of 16, so the data keeps the heap's alignment.
  static constexpr std::size_t GUARD_BYTES = 64;
  static constexpr std::uint8_t GUARD_BYTE = 0xA5;

  GuardedBuffer(std::size_t size, std::uint8_t fill)
      : size_(size), storage_(new std::uint8_t[size + 2 * GUARD_BYTES]) {
    std::memset(storage_.get(), GUARD_BYTE, GUARD_BYTES);
    std::memset(Data(), fill, size_);
    std::memset(Data() + size_, GUARD_BYTE, GUARD_BYTES);
    Poison(true);
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  ~GuardedBuffer() { Poison(false); }

  std::uint8_t* Data() { return storage_.get() + GUARD_BYTES; }
  std::size_t Size() const { return size_; }

  // Fails naming `what` when a guard byte changed.
  void CheckGuards(const char* what) {
    Poison(false);
    for (std::size_t at = 0; at < GUARD_BYTES; ++at) {
      if (storage_[at] != GUARD_BYTE) {
        Fail("%s wrote %zu bytes before its %zu-byte buffer", what, GUARD_BYTES - at, size_);
      }
      if (Data()[size_ + at] != GUARD_BYTE) {
        Fail("%s wrote byte %zu past the end of its %zu-byte buffer", what, at, size_);
      }
    }
    Poison(true);
  }

 private:
  void Poison(bool poisoned) {
#ifdef FUZZ_HAS_ASAN
    if (poisoned) {
      ASAN_POISON_MEMORY_REGION(storage_.get(), GUARD_BYTES);
      ASAN_POISON_MEMORY_REGION(Data() + size_, GUARD_BYTES);
    } else {
      ASAN_UNPOISON_MEMORY_REGION(storage_.get(), GUARD_BYTES);
      ASAN_UNPOISON_MEMORY_REGION(Data() + size_, GUARD_BYTES);
    }
#else
    (void)poisoned;
#endif
  }

  std::size_t size_;
  std::unique_ptr<std::uint8_t[]> storage_;
};

}  // namespace fuzz
