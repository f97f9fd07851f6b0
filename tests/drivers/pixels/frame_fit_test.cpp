// Tests of the frame fit's deliveries against the way they were made a whole
// frame at a time (planes, ARGB, 5-5-5 and a swap, each over the whole
// frame, with libyuv): RGB at the frame's own size and scaled, from YUY2 in
// either range and from BGRx, limited-range YUV scaled, and BGRx at the
// frame's size row by row against the whole-picture planes, at every frame
// size of the tool and at widths that cross the row chunks, with guard bytes
// after frames filled with different bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libyuv.h>

#include <camera_protocol.h>
#include <pixels/frame_fit.h>
#include <pixels/range_expand.h>

namespace pixels {
namespace {

struct Size {
  std::uint32_t width;
  std::uint32_t height;
};

// Widths in these tables are even because two neighbouring pixels share one U and one V in 4:2:2;
// the helpers below size chroma rows as width / 2, which would drop the last pixel's chroma at an
// odd width. Heights may be odd, since chroma is not halved vertically.
constexpr Size TOOL_SIZES[] = {{88, 72},   {160, 120}, {176, 144},  {320, 240},
                               {352, 288}, {640, 480}, {1280, 1024}};
// Narrow, and wider than one chunk of the row path (1024 pixels) once and twice.
constexpr Size EDGE_SIZES[] = {{2, 1}, {6, 3}, {1026, 2}, {2050, 3}};

constexpr std::size_t GUARD_BYTES = 64;
// Differs from the fills the tests use (0x00, 0xFF, 0x11 and 0x5A), so the guard area can be told
// from the frame area before anything is written.
constexpr std::uint8_t GUARD_BYTE = 0xD7;

// The seed is fixed and the standard defines the generator's sequence, so a failure comes back
// with the same bytes on the next run. Each draw gives one byte, its low eight bits. The tests
// start their seeds far enough apart (1, 40, 60, 80, 100, 120) that no two pictures share one.
std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes(count);
  for (std::uint8_t& byte : bytes) {
    byte = static_cast<std::uint8_t>(generator());
  }
  return bytes;
}

// Limited range takes luma 16 to 235 as black to white, full range 0 to 255. The same bytes
// therefore give different RGB under the two matrices, and a mixed-up flag shows as a mismatch.
const libyuv::YuvConstants* Matrix(bool limitedRange) {
  return limitedRange ? &libyuv::kYuvI601Constants : &libyuv::kYuvJPEGConstants;
}

// Camera RGB of whole 4:2:2 planes, the whole frame at each step.
std::vector<std::uint8_t> WholeFrameRgbOfPlanes(const std::vector<std::uint8_t>& y,
                                                const std::vector<std::uint8_t>& u,
                                                const std::vector<std::uint8_t>& v, int width,
                                                int height, bool limitedRange) {
  std::vector<std::uint8_t> argb(std::size_t(width) * height * 4);
  // The chroma planes have half the width but the full height, so their stride is width / 2 and
  // their row count stays the same as luma's.
  libyuv::I422ToARGBMatrix(y.data(), width, u.data(), width / 2, v.data(), width / 2, argb.data(),
                           width * 4, Matrix(limitedRange), width, height);
  std::vector<std::uint8_t> words(std::size_t(width) * height * 2);
  libyuv::ARGBToARGB1555(argb.data(), width * 4, words.data(), width * 2, width, height);
  // libyuv stores each 5-5-5 word low byte first with alpha in the top bit; the camera's RGB has
  // the high byte first and that bit clear. Opaque red is the word 0xFC00, stored as 00 FC, and
  // leaves here as 7C 00. The low byte is saved first because the next line overwrites its place.
  for (std::size_t at = 0; at < words.size(); at += 2) {
    const std::uint8_t low = words[at];
    words[at] = static_cast<std::uint8_t>(words[at + 1] & 0x7F);
    words[at + 1] = low;
  }
  return words;
}

// The stride counts bytes and may exceed width * 2, which lets callers pass padded rows or a
// rectangle inside a larger frame. Splitting YUY2 into 4:2:2 planes only moves bytes, so the
// rounding all happens in the conversion that follows.
std::vector<std::uint8_t> WholeFrameRgbOfYuyv(const std::uint8_t* yuyv, std::size_t stride,
                                              int width, int height, bool limitedRange) {
  const std::size_t luma = std::size_t(width) * height;
  std::vector<std::uint8_t> y(luma), u(luma / 2), v(luma / 2);
  libyuv::YUY2ToI422(yuyv, static_cast<int>(stride), y.data(), width, u.data(), width / 2, v.data(),
                     width / 2, width, height);
  return WholeFrameRgbOfPlanes(y, u, v, width, height, limitedRange);
}

// A frame-sized output with guard bytes after it, filled with `fill`.
struct GuardedFrame {
  GuardedFrame(std::uint32_t width, std::uint32_t height, std::uint8_t fill)
      : bytes(std::size_t(width) * height * 2), memory(bytes + GUARD_BYTES, fill) {
    // The fill covered the whole allocation, so the guard pattern has to be laid over its tail
    // afterwards.
    std::memset(memory.data() + bytes, GUARD_BYTE, GUARD_BYTES);
  }
  std::uint8_t* Data() { return memory.data(); }
  // Copies the frame without its guards, so it can be compared directly with an expected vector of
  // width * height * 2 bytes; the guards are checked separately.
  std::vector<std::uint8_t> Frame() const {
    return {memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(bytes)};
  }
  bool GuardsIntact() const {
    for (std::size_t at = bytes; at < memory.size(); ++at) {
      if (memory[at] != GUARD_BYTE) {
        return false;
      }
    }
    return true;
  }
  // Must stay declared before memory: members are initialised in declaration order, and memory's
  // size is computed from this one.
  std::size_t bytes;
  std::vector<std::uint8_t> memory;
};

// Used where picture and frame have equal size, so that no scaling takes part and the expected
// bytes can be worked out independently of the fit.
std::vector<Size> SameSizes() {
  std::vector<Size> sizes(std::begin(TOOL_SIZES), std::end(TOOL_SIZES));
  sizes.insert(sizes.end(), std::begin(EDGE_SIZES), std::end(EDGE_SIZES));
  return sizes;
}

TEST(FrameFitRgb, AtTheFrameSizeIsTheWholeFramePathsOutputInBothRanges) {
  std::uint32_t seed = 1;
  for (const Size size : SameSizes()) {
    // Rows back to back, and rows with padding after them.
    for (const std::size_t padding : {std::size_t{0}, std::size_t{36}}) {
      // Strides are in bytes: a row of 88 pixels takes 176, or 212 with the padding. The padding
      // is random too, so reading a row from the wrong offset brings in foreign bytes.
      const std::size_t stride = std::size_t{size.width} * 2 + padding;
      const std::vector<std::uint8_t> yuyv = RandomBytes(stride * size.height, seed++);
      for (const bool limited : {false, true}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                     (limited ? " limited" : " full") + " padding " + std::to_string(padding));
        const std::vector<std::uint8_t> expected =
            WholeFrameRgbOfYuyv(yuyv.data(), stride, int(size.width), int(size.height), limited);
        // A byte the fit leaves unwritten keeps the fill, and can equal the expected byte under
        // one of the two fills at most. Running both therefore proves that the whole frame is
        // written.
        for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
          GuardedFrame frame(size.width, size.height, fill);
          FitYuyvPicture({yuyv.data(), size.width, size.height, limited, stride}, size.width,
                         size.height, CAMERA_FORMAT_RGB, frame.Data());
          ASSERT_EQ(frame.Frame(), expected) << "fill " << int{fill};
          ASSERT_TRUE(frame.GuardsIntact());
        }
      }
    }
  }
}

// A picture scaled into a frame of another shape, as YUV from the same
// bytes taken as full range: the scaled picture's own bytes, unexpanded.
struct Scaled {
  Size picture;
  Size frame;
};
constexpr Scaled SCALED_CASES[] = {
    {{640, 480}, {1280, 1024}}, {{1280, 1024}, {352, 288}}, {{320, 240}, {88, 72}},
    {{2050, 4}, {640, 480}},    {{176, 144}, {160, 120}},
};

// The scaled YUV delivery serves as the reference for the RGB one, so this test pins the order of
// the steps, scaling first and converting the scaled bytes afterwards, and not the quality of the
// scaling itself.
TEST(FrameFitRgb, ScaledIsTheWholeFramePathOverTheScaledPicture) {
  std::uint32_t seed = 40;
  for (const Scaled& scaled : SCALED_CASES) {
    const std::vector<std::uint8_t> yuyv =
        RandomBytes(std::size_t{scaled.picture.width} * scaled.picture.height * 2, seed++);
    const FitRectangle fit = FitPictureInFrame(scaled.picture.width, scaled.picture.height,
                                               scaled.frame.width, scaled.frame.height);
    for (const bool limited : {false, true}) {
      SCOPED_TRACE(std::to_string(scaled.picture.width) + "x" +
                   std::to_string(scaled.picture.height) + " into " +
                   std::to_string(scaled.frame.width) + "x" + std::to_string(scaled.frame.height) +
                   (limited ? " limited" : " full"));
      GuardedFrame unexpanded(scaled.frame.width, scaled.frame.height, 0x11);
      // Passed as full range even when the case is limited: the range must be applied once, by the
      // matrix in the conversion below. Expanding here as well would apply it twice.
      FitYuyvPicture({yuyv.data(), scaled.picture.width, scaled.picture.height, false},
                     scaled.frame.width, scaled.frame.height, CAMERA_FORMAT_YUV, unexpanded.Data());
      const std::size_t frameStride = std::size_t{scaled.frame.width} * 2;
      // Two bytes a pixel, so fit.x * 2 reaches the rectangle's left edge. This needs an even
      // fit.x, since a YUY2 group of four bytes begins on an even pixel and an odd start would
      // swap U and V.
      const std::uint8_t* corner = unexpanded.Data() + fit.y * frameStride + fit.x * 2;
      const std::vector<std::uint8_t> inside =
          WholeFrameRgbOfYuyv(corner, frameStride, int(fit.width), int(fit.height), limited);
      // Zero is black in 5-5-5, so the parts of the frame outside the fitted rectangle are
      // required to be black and not merely left alone.
      std::vector<std::uint8_t> expected(frameStride * scaled.frame.height, 0);
      // The converted rectangle is packed at fit.width * 2 bytes a row while the frame has its own
      // stride, so the rows are placed one by one.
      for (std::uint32_t row = 0; row < fit.height; ++row) {
        std::memcpy(expected.data() + (fit.y + row) * frameStride + fit.x * 2,
                    inside.data() + std::size_t{row} * fit.width * 2, std::size_t{fit.width} * 2);
      }
      for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
        GuardedFrame frame(scaled.frame.width, scaled.frame.height, fill);
        FitYuyvPicture({yuyv.data(), scaled.picture.width, scaled.picture.height, limited},
                       scaled.frame.width, scaled.frame.height, CAMERA_FORMAT_RGB, frame.Data());
        ASSERT_EQ(frame.Frame(), expected) << "fill " << int{fill};
        ASSERT_TRUE(frame.GuardsIntact());
      }
    }
  }
}

// The tables are applied to bytes already scaled. Expanding before scaling would round and clamp
// at different points and could give other bytes.
TEST(FrameFitYuv, ScaledLimitedRangeIsTheScaledPictureExpandedByTheTables) {
  const RangeTables& tables = LimitedToFullTables();
  std::uint32_t seed = 60;
  for (const Scaled& scaled : SCALED_CASES) {
    SCOPED_TRACE(std::to_string(scaled.picture.width) + "x" +
                 std::to_string(scaled.picture.height) + " into " +
                 std::to_string(scaled.frame.width) + "x" + std::to_string(scaled.frame.height));
    const std::vector<std::uint8_t> yuyv =
        RandomBytes(std::size_t{scaled.picture.width} * scaled.picture.height * 2, seed++);
    const FitRectangle fit = FitPictureInFrame(scaled.picture.width, scaled.picture.height,
                                               scaled.frame.width, scaled.frame.height);
    GuardedFrame expected(scaled.frame.width, scaled.frame.height, 0x11);
    FitYuyvPicture({yuyv.data(), scaled.picture.width, scaled.picture.height, false},
                   scaled.frame.width, scaled.frame.height, CAMERA_FORMAT_YUV, expected.Data());
    const std::size_t frameStride = std::size_t{scaled.frame.width} * 2;
    // Only the rectangle is expanded; the surround stays as the full-range delivery left it, so it
    // must come out the same for both ranges.
    for (std::uint32_t row = fit.y; row < fit.y + fit.height; ++row) {
      std::uint8_t* bytes = expected.Data() + row * frameStride + fit.x * 2;
      // Even bytes are luma and odd bytes are U and V in turn, which share one table.
      for (std::uint32_t at = 0; at < fit.width * 2; at += 2) {
        bytes[at] = tables.luma[bytes[at]];
        bytes[at + 1] = tables.chroma[bytes[at + 1]];
      }
    }
    // The fill differs from the 0x11 under the expected frame, so surround bytes left unwritten by
    // both deliveries would still compare unequal.
    GuardedFrame frame(scaled.frame.width, scaled.frame.height, 0xFF);
    FitYuyvPicture({yuyv.data(), scaled.picture.width, scaled.picture.height, true},
                   scaled.frame.width, scaled.frame.height, CAMERA_FORMAT_YUV, frame.Data());
    ASSERT_EQ(frame.Frame(), expected.Frame());
    ASSERT_TRUE(frame.GuardsIntact());
  }
}

TEST(FrameFitYuv, AtTheFrameSizeLimitedRangeIsExpandedByTheTables) {
  const RangeTables& tables = LimitedToFullTables();
  std::uint32_t seed = 80;
  for (const Size size : SameSizes()) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const std::size_t stride = std::size_t{size.width} * 2 + 12;
    const std::vector<std::uint8_t> yuyv = RandomBytes(stride * size.height, seed++);
    // Packed without padding, unlike the source: at width 88 the second row is read from byte 188
    // and expected at byte 176.
    std::vector<std::uint8_t> expected(std::size_t{size.width} * size.height * 2);
    for (std::uint32_t row = 0; row < size.height; ++row) {
      for (std::uint32_t at = 0; at < size.width * 2; at += 2) {
        expected[row * size.width * 2 + at] = tables.luma[yuyv[row * stride + at]];
        expected[row * size.width * 2 + at + 1] = tables.chroma[yuyv[row * stride + at + 1]];
      }
    }
    GuardedFrame frame(size.width, size.height, 0x00);
    FitYuyvPicture({yuyv.data(), size.width, size.height, true, stride}, size.width, size.height,
                   CAMERA_FORMAT_YUV, frame.Data());
    ASSERT_EQ(frame.Frame(), expected);
    ASSERT_TRUE(frame.GuardsIntact());
  }
}

TEST(FrameFitRgb, FromBgrxAtTheFrameSizeIsTheWholeFramePathsOutput) {
  std::uint32_t seed = 100;
  for (const Size size : SameSizes()) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const int width = int(size.width);
    const int height = int(size.height);
    const std::vector<std::uint8_t> bgrx = RandomBytes(std::size_t(width) * height * 4, seed++);
    const std::size_t luma = std::size_t(width) * height;
    std::vector<std::uint8_t> y(luma), u(luma / 2), v(luma / 2);
    // libyuv's ARGB lies in memory as B, G, R, A, so BGRx bytes go in as they are and the fourth
    // byte has no effect on the planes. Going through 4:2:2 makes each pair of pixels share its
    // chroma, which a direct conversion from BGRx to 5-5-5 would not reproduce.
    libyuv::ARGBToJ422(bgrx.data(), width * 4, y.data(), width, u.data(), width / 2, v.data(),
                       width / 2, width, height);
    // The J422 planes are full range, hence false here.
    const std::vector<std::uint8_t> expected = WholeFrameRgbOfPlanes(y, u, v, width, height, false);
    GuardedFrame frame(size.width, size.height, 0x5A);
    FitBgrxPicture({bgrx.data(), size.width, size.height, std::size_t(width) * 4}, size.width,
                   size.height, CAMERA_FORMAT_RGB, frame.Data());
    ASSERT_EQ(frame.Frame(), expected);
    ASSERT_TRUE(frame.GuardsIntact());
  }
}

// Widths around the vector steps of libyuv's BGRx rows (16 and 32 pixels)
// and either side of the row path's chunk (1024 pixels), with odd heights:
// a row on its own must give the bytes the whole picture gave.
constexpr Size BGRX_EDGE_SIZES[] = {{2, 1},  {6, 3},    {30, 2},   {34, 3},  {62, 1},
                                    {66, 5}, {1022, 2}, {1026, 3}, {2050, 2}};

// The reference is the library's own route through whole planes, given the same picture and
// stride, so both formats are held to byte equality with it and not to a tolerance.
TEST(FrameFitBgrx, AtTheFrameSizeRowByRowIsThePlanesPathsOutput) {
  std::vector<Size> sizes(std::begin(TOOL_SIZES), std::end(TOOL_SIZES));
  sizes.insert(sizes.end(), std::begin(BGRX_EDGE_SIZES), std::end(BGRX_EDGE_SIZES));
  std::uint32_t seed = 120;
  for (const Size size : sizes) {
    // Rows back to back (which libyuv takes as one long row), and rows with
    // random bytes after them that must not show.
    for (const std::size_t padding : {std::size_t{0}, std::size_t{44}}) {
      const std::size_t stride = std::size_t{size.width} * 4 + padding;
      const std::vector<std::uint8_t> bgrx = RandomBytes(stride * size.height, seed++);
      const BgrxPicture picture{bgrx.data(), size.width, size.height, stride};
      for (const std::uint32_t format : {CAMERA_FORMAT_YUV, CAMERA_FORMAT_RGB}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                     (format == CAMERA_FORMAT_YUV ? " YUV" : " RGB") + " padding " +
                     std::to_string(padding));
        GuardedFrame expected(size.width, size.height, 0x11);
        FitBgrxPictureThroughPlanes(picture, size.width, size.height, format, expected.Data());
        // The reference's guards are checked before its frame is used, so an overrun there is not
        // blamed on the row path.
        ASSERT_TRUE(expected.GuardsIntact());
        for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
          GuardedFrame frame(size.width, size.height, fill);
          FitBgrxPicture(picture, size.width, size.height, format, frame.Data());
          ASSERT_EQ(frame.Frame(), expected.Frame()) << "fill " << int{fill};
          ASSERT_TRUE(frame.GuardsIntact());
        }
      }
    }
  }
}

}  // namespace
}  // namespace pixels
