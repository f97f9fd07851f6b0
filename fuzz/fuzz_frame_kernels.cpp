// Fuzzes the drivers' frame kernels: every limited-range expansion kernel
// (into another buffer and in place), every ARGB to 5-5-5 packing kernel and
// every YUY2 to 5-5-5 kernel (either range) against its reference, byte for
// byte, with guard bytes around each output and the input ending where its
// heap block ends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <cpu_variants.h>
#include <pixels/range_expand.h>
#include <pixels/rgb_pack.h>
#include <pixels/yuyv_rgb.h>

#include "fuzz_input.h"
#include "guarded_buffer.h"

namespace {

// Each output starts filled with its own byte, so a byte that one kernel
// leaves unwritten differs from the reference's.
constexpr std::uint8_t FUZZ_REFERENCE_FILL = 0xEE;
constexpr std::uint8_t FUZZ_VARIANT_FILL = 0x33;

void ExpectSame(const char* kernel, const std::uint8_t* actual, const std::uint8_t* expected,
                std::size_t bytes) {
  for (std::size_t at = 0; at < bytes; ++at) {
    if (actual[at] != expected[at]) {
      fuzz::Fail(
          "%s differs from the reference over %zu bytes at byte %zu: 0x%02x, expected 0x%02x",
          kernel, bytes, at, actual[at], expected[at]);
    }
  }
}

// An odd last byte is neither read nor written: the bytes before it are
// compared, and it must still hold what the output held before.
void ExpectSameExpansion(const char* kernel, const std::uint8_t* actual,
                         const std::uint8_t* expected, std::size_t bytes, std::uint8_t lastBefore) {
  const std::size_t even = bytes & ~std::size_t{1};
  ExpectSame(kernel, actual, expected, even);
  if (even < bytes && actual[even] != lastBefore) {
    fuzz::Fail("%s wrote the odd last byte of %zu", kernel, bytes);
  }
}

void FuzzRangeExpansion(const std::uint8_t* input, std::size_t bytes) {
  fuzz::GuardedBuffer expected(bytes, FUZZ_REFERENCE_FILL);
  pixels::ExpandLimitedYuyv_Reference(input, expected.Data(), bytes);
  for (const pixels::RangeExpandVariant& variant : pixels::RANGE_EXPAND_VARIANTS) {
    if (!CpuRunsVariant<&pixels::RangeExpandVariant::expand>(variant)) {
      continue;
    }
    fuzz::GuardedBuffer copied(bytes, FUZZ_VARIANT_FILL);
    variant.expand(input, copied.Data(), bytes);
    copied.CheckGuards(variant.name);
    ExpectSameExpansion(variant.name, copied.Data(), expected.Data(), bytes, FUZZ_VARIANT_FILL);
    fuzz::GuardedBuffer inPlace(bytes, 0);
    std::memcpy(inPlace.Data(), input, bytes);
    variant.expand(inPlace.Data(), inPlace.Data(), bytes);
    inPlace.CheckGuards(variant.name);
    ExpectSameExpansion(variant.name, inPlace.Data(), expected.Data(), bytes, input[bytes - 1]);
  }
}

void FuzzRgbPacking(const std::uint8_t* input, std::size_t bytes) {
  const std::size_t pixels = bytes / 4;
  fuzz::GuardedBuffer expected(pixels * 2, FUZZ_REFERENCE_FILL);
  pixels::PackArgbToCameraRgb_Reference(input, expected.Data(), pixels);
  for (const pixels::RgbPackVariant& variant : pixels::RGB_PACK_VARIANTS) {
    if (!CpuRunsVariant<&pixels::RgbPackVariant::pack>(variant)) {
      continue;
    }
    fuzz::GuardedBuffer words(pixels * 2, FUZZ_VARIANT_FILL);
    variant.pack(input, words.Data(), pixels);
    words.CheckGuards(variant.name);
    ExpectSame(variant.name, words.Data(), expected.Data(), pixels * 2);
  }
}

// Whole pairs only: a row's last pair is always there whole.
void FuzzYuyvRgb(const std::uint8_t* input, std::size_t bytes, bool limitedRange) {
  const std::size_t pixels = bytes / 4 * 2;
  const libyuv::YuvConstants* matrix =
      limitedRange ? &libyuv::kYuvI601Constants : &libyuv::kYuvJPEGConstants;
  fuzz::GuardedBuffer expected(pixels * 2, FUZZ_REFERENCE_FILL);
  pixels::YuyvToCameraRgb_Libyuv(input, expected.Data(), matrix, pixels);
  for (const pixels::YuyvRgbVariant& variant : pixels::YUYV_RGB_VARIANTS) {
    if (!CpuRunsVariant<&pixels::YuyvRgbVariant::convert>(variant)) {
      continue;
    }
    fuzz::GuardedBuffer words(pixels * 2, FUZZ_VARIANT_FILL);
    variant.convert(input, words.Data(), matrix, pixels);
    words.CheckGuards(variant.name);
    ExpectSame(variant.name, words.Data(), expected.Data(), pixels * 2);
  }
}

}  // namespace

// Says once which kernels this CPU lets the run compare.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::fprintf(stderr, "fuzz_frame_kernels: comparing with the references:");
  for (const pixels::RangeExpandVariant& variant : pixels::RANGE_EXPAND_VARIANTS) {
    if (CpuRunsVariant<&pixels::RangeExpandVariant::expand>(variant)) {
      std::fprintf(stderr, " expansion %s", variant.name);
    }
  }
  for (const pixels::RgbPackVariant& variant : pixels::RGB_PACK_VARIANTS) {
    if (CpuRunsVariant<&pixels::RgbPackVariant::pack>(variant)) {
      std::fprintf(stderr, " packing %s", variant.name);
    }
  }
  for (const pixels::YuyvRgbVariant& variant : pixels::YUYV_RGB_VARIANTS) {
    if (CpuRunsVariant<&pixels::YuyvRgbVariant::convert>(variant)) {
      std::fprintf(stderr, " YUY2 to RGB %s", variant.name);
    }
  }
  std::fprintf(stderr, "\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  // Nothing promises a kernel that its input is aligned.
  const std::size_t offset = input.Byte() & 0x0F;
  const std::string payload = input.Rest();
  if (payload.empty()) {
    return 0;
  }
  // The input ends exactly where its heap block ends: AddressSanitizer
  // catches a read past it.
  std::vector<std::uint8_t> block(offset + payload.size());
  std::memcpy(block.data() + offset, payload.data(), payload.size());
  FuzzRangeExpansion(block.data() + offset, payload.size());
  FuzzRgbPacking(block.data() + offset, payload.size());
  FuzzYuyvRgb(block.data() + offset, payload.size(), (data[0] & 0x10) != 0);
  return 0;
}
