// Fuzzes the YUV 4:2:2 to 5-5-5 conversion: every path and the tool's frame
// entry against the reference, byte for byte, with guard bytes
// around each output and the frame ending where its heap block ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <cpu_variants.h>
#include <yuv_convert.h>

#include "fuzz_input.h"
#include "guarded_buffer.h"

namespace {

constexpr int FUZZ_WIDEST = 1280;
constexpr int FUZZ_TALLEST = 1024;
// Three kinds of frame, by the first byte: most are small, so many sizes run
// per second; wide ones (top three bits set) have rows of any width, where
// the fast paths have their edges, but few rows; 0xFF gives any size up to
// the largest frame, which takes the instrumented paths a second or more.
constexpr int FUZZ_SMALL_SIDE = 64;
constexpr int FUZZ_WIDE_ROWS = 16;
constexpr std::uint8_t FUZZ_WIDE_SHAPE = 0xE0;
constexpr std::uint8_t FUZZ_ANY_SHAPE = 0xFF;

struct FrameShape {
  int width;
  int height;
};

FrameShape PickShape(std::uint8_t shape, fuzz::FuzzInput& input) {
  if (shape == FUZZ_ANY_SHAPE) {
    const int width = static_cast<int>(input.Between(1, FUZZ_WIDEST));
    return {width, static_cast<int>(input.Between(1, FUZZ_TALLEST))};
  }
  if ((shape & FUZZ_WIDE_SHAPE) == FUZZ_WIDE_SHAPE) {
    const int width = static_cast<int>(input.Between(1, FUZZ_WIDEST));
    return {width, static_cast<int>(input.Between(1, FUZZ_WIDE_ROWS))};
  }
  const int width = static_cast<int>(input.Between(1, FUZZ_SMALL_SIDE));
  return {width, static_cast<int>(input.Between(1, FUZZ_SMALL_SIDE))};
}

// Each output starts filled with its own byte, so a byte that one path leaves
// unwritten differs from the others.
constexpr std::uint8_t FUZZ_REFERENCE_FILL = 0xEE;
constexpr std::uint8_t FUZZ_VARIANT_FILL = 0x33;
constexpr std::uint8_t FUZZ_DISPATCH_FILL = 0x11;

std::size_t PictureBytes(int width, int height) {
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * 2 + 3) & ~std::size_t{3};
  return rowBytes * static_cast<std::size_t>(height);
}

// The frame: the fuzzer's bytes as they stand, then repeated with a shift per
// repetition so a large frame is not one short period over and over.
std::vector<BYTE> MakeFrame(const std::string& payload, std::size_t frameBytes) {
  std::vector<BYTE> frame(frameBytes);
  if (payload.empty()) {
    return frame;
  }
  for (std::size_t start = 0, turn = 0; start < frameBytes; start += payload.size(), ++turn) {
    const std::size_t run = std::min(payload.size(), frameBytes - start);
    for (std::size_t at = 0; at < run; ++at) {
      frame[start + at] = static_cast<BYTE>(static_cast<BYTE>(payload[at]) + turn * 37);
    }
  }
  return frame;
}

void ExpectSamePicture(const char* path, const BYTE* actual, const BYTE* expected,
                       std::size_t bytes, int width, int height) {
  if (std::memcmp(actual, expected, bytes) == 0) {
    return;
  }
  std::size_t at = 0;
  while (actual[at] == expected[at]) {
    ++at;
  }
  const std::size_t rowBytes = bytes / static_cast<std::size_t>(height);
  fuzz::Fail(
      "%s differs from the reference on a %dx%d frame at byte %zu (row %zu, byte %zu "
      "of the row): 0x%02x, expected 0x%02x",
      path, width, height, at, at / rowBytes, at % rowBytes, actual[at], expected[at]);
}

}  // namespace

// Says once which paths this CPU lets the run compare.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::fprintf(stderr, "fuzz_yuv_convert: comparing with the reference:");
  for (const YuvConvertVariant& variant : YUV_CONVERT_VARIANTS) {
    if (CpuRunsVariant<&YuvConvertVariant::convert>(variant)) {
      std::fprintf(stderr, " %s", variant.name);
    }
  }
  std::fprintf(stderr, " and ConvertYuvFrame (%s)\n", PickYuvConvertVariant().name);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  const std::uint8_t shape = input.Byte();
  // The frame buffer is aligned, but nothing promises a path its source is.
  const std::size_t sourceOffset = input.Byte() & 0x0F;
  const auto [width, height] = PickShape(shape, input);
  const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 2;
  const std::size_t pictureBytes = PictureBytes(width, height);

  // The frame ends exactly where its heap block ends: AddressSanitizer
  // catches a read past it.
  const std::vector<BYTE> content = MakeFrame(input.Rest(), frameBytes);
  std::vector<BYTE> block(sourceOffset + frameBytes);
  std::memcpy(block.data() + sourceOffset, content.data(), frameBytes);
  const BYTE* frame = block.data() + sourceOffset;

  std::vector<BYTE> expected(pictureBytes, FUZZ_REFERENCE_FILL);
  ConvertYuvToRgb555_Reference(frame, expected.data(), width, height);

  // Every path this build has and this CPU runs.
  for (const YuvConvertVariant& variant : YUV_CONVERT_VARIANTS) {
    if (!CpuRunsVariant<&YuvConvertVariant::convert>(variant)) {
      continue;
    }
    fuzz::GuardedBuffer picture(pictureBytes, FUZZ_VARIANT_FILL);
    variant.convert(frame, picture.Data(), width, height);
    picture.CheckGuards(variant.name);
    ExpectSamePicture(variant.name, picture.Data(), expected.data(), pictureBytes, width, height);
  }
  // The tool's entry, which picks one of the paths for this CPU.
  fuzz::GuardedBuffer picture(pictureBytes, FUZZ_DISPATCH_FILL);
  ConvertYuvFrame(frame, picture.Data(), width, height);
  picture.CheckGuards("ConvertYuvFrame");
  ExpectSamePicture("ConvertYuvFrame", picture.Data(), expected.data(), pictureBytes, width,
                    height);
  return 0;
}
