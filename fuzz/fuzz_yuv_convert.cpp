// Fuzzes the YUV 4:2:2 to 5-5-5 conversion: every path against the reference,
// byte for byte, with guard bytes and exact-size buffers around the output.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <app_state.h>
#include <frame_capture.h>
#include <yuv_convert.h>

#include "fuzz_input.h"
#include "guarded_buffer.h"

namespace {

constexpr int FUZZ_WIDEST = 1280;
constexpr int FUZZ_TALLEST = 1024;
// Most inputs take a small frame, so many sizes run per second; the rest
// range over every size up to the largest frame.
constexpr int FUZZ_SMALL_SIDE = 64;

// Each output starts filled with its own byte, so a byte that one path leaves
// unwritten differs from the others.
constexpr std::uint8_t FUZZ_REFERENCE_FILL = 0xEE;
constexpr std::uint8_t FUZZ_DISPATCH_FILL = 0x11;
constexpr std::uint8_t FUZZ_FRAME_FILL = 0x77;

std::size_t PictureBytes(int width, int height) {
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * 2 + 3) & ~std::size_t{3};
  return rowBytes * static_cast<std::size_t>(height);
}

// The frame: the fuzzer's bytes as they stand, then repeated with a shift per
// repetition so a large frame is not one short period over and over.
std::vector<BYTE> MakeFrame(const std::string& payload, std::size_t frameBytes) {
  std::vector<BYTE> frame(frameBytes);
  if (payload.empty()) return frame;
  for (std::size_t at = 0; at < frameBytes; ++at) {
    const std::size_t turn = at / payload.size();
    frame[at] = static_cast<BYTE>(static_cast<BYTE>(payload[at % payload.size()]) + turn * 37);
  }
  return frame;
}

void ExpectSamePicture(const char* path, const BYTE* actual, const BYTE* expected,
                       std::size_t bytes, int width, int height) {
  if (std::memcmp(actual, expected, bytes) == 0) return;
  std::size_t at = 0;
  while (actual[at] == expected[at]) ++at;
  const std::size_t rowBytes = bytes / static_cast<std::size_t>(height);
  fuzz::Fail(
      "%s differs from the reference on a %dx%d frame at byte %zu (row %zu, byte %zu "
      "of the row): 0x%02x, expected 0x%02x",
      path, width, height, at, at / rowBytes, at % rowBytes, actual[at], expected[at]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  const bool small = (input.Byte() & 0x80) == 0;
  const int width =
      static_cast<int>(small ? input.Between(1, FUZZ_SMALL_SIDE) : input.Between(1, FUZZ_WIDEST));
  const int height =
      static_cast<int>(small ? input.Between(1, FUZZ_SMALL_SIDE) : input.Between(1, FUZZ_TALLEST));
  const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 2;
  const std::size_t pictureBytes = PictureBytes(width, height);

  // Exactly the frame's size on the heap: AddressSanitizer catches a read past it.
  const std::vector<BYTE> frame = MakeFrame(input.Rest(), frameBytes);

  std::vector<BYTE> expected(pictureBytes, FUZZ_REFERENCE_FILL);
  ConvertYuvToRgb555_Reference(frame.data(), expected.data(), width, height);

  fuzz::GuardedBuffer dispatched(pictureBytes, FUZZ_DISPATCH_FILL);
  ConvertYuvToRgb555(frame.data(), dispatched.Data(), width, height);
  dispatched.CheckGuards("ConvertYuvToRgb555");
  ExpectSamePicture("ConvertYuvToRgb555", dispatched.Data(), expected.data(), pictureBytes, width,
                    height);

  // The tool's entry takes the size from the program state; its picture is
  // an exact-size heap block, as a DIB section of that size would be.
  appState.width.store(width);
  appState.height.store(height);
  const std::unique_ptr<BYTE[]> picture(new BYTE[pictureBytes]);
  std::memset(picture.get(), FUZZ_FRAME_FILL, pictureBytes);
  ConvertYuvFrame(frame.data(), picture.get());
  ExpectSamePicture("ConvertYuvFrame", picture.get(), expected.data(), pictureBytes, width, height);
  return 0;
}
