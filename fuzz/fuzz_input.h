// What every fuzz target shares: reading typed values off the fuzzer's bytes,
// and failing loudly (so libFuzzer keeps the input) when a property breaks.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// Reads values front to back; once the bytes run out every read gives zero,
// so any input, even an empty one, is a whole test case.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Empty() const { return position_ >= size_; }
  std::size_t Remaining() const { return Empty() ? 0 : size_ - position_; }

  std::uint8_t Byte() { return Empty() ? 0 : data_[position_++]; }
  bool Flag() { return (Byte() & 1) != 0; }
  std::uint16_t Word16() {
    const std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
  }
  std::uint32_t Word32() {
    const std::uint32_t low = Word16();
    return low | (std::uint32_t{Word16()} << 16);
  }
  // A value in [least, most].
  std::uint32_t Between(std::uint32_t least, std::uint32_t most) {
    const std::uint64_t span = std::uint64_t{most} - least + 1;
    return static_cast<std::uint32_t>(least + Word32() % span);
  }
  // Up to `most` bytes, as they stand.
  std::string Bytes(std::size_t most) {
    const std::size_t count = Remaining() < most ? Remaining() : most;
    std::string text(reinterpret_cast<const char*>(data_ + position_), count);
    position_ += count;
    return text;
  }
  std::string Rest() { return Bytes(Remaining()); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Prints what broke and aborts: libFuzzer then saves the input as a crash.
[[noreturn]] inline void Fail(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::fputs("fuzz: property broken: ", stderr);
  std::vfprintf(stderr, format, arguments);
  std::fputc('\n', stderr);
  va_end(arguments);
  std::abort();
}

}  // namespace fuzz

// Aborts with the file, line and condition when the condition is false.
#define FUZZ_CHECK(condition)                                    \
  do {                                                           \
    if (!(condition))                                            \
      ::fuzz::Fail("%s:%d: %s", __FILE__, __LINE__, #condition); \
  } while (false)
