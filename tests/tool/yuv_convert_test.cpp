// Tests of the YUV 4:2:2 to 5-5-5 conversion: the worked examples through
// ConvertYuvFrame, a model of the formula of its own at every frame size of
// the tool, every path against the reference with guard bytes, every
// (Y, U, V) through every path, and the division every path relies on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <platform_seams.h>
#include <yuv_convert.h>
#include <yuv_convert_runs.h>

namespace {

std::size_t RowBytes(int width) {
  return (static_cast<std::size_t>(width) * 2 + 3) & ~std::size_t{3};
}

std::size_t PictureBytes(int width, int height) {
  return RowBytes(width) * static_cast<std::size_t>(height);
}

std::vector<BYTE> RandomFrame(int width, int height, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<BYTE> frame(static_cast<std::size_t>(width) * height * 2);
  for (BYTE& byte : frame) {
    byte = static_cast<BYTE>(generator());
  }
  return frame;
}

std::vector<WORD> Words(const std::vector<BYTE>& bytes) {
  std::vector<WORD> words(bytes.size() / 2);
  for (std::size_t index = 0; index < words.size(); ++index) {
    words[index] = static_cast<WORD>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
  }
  return words;
}

// ---------------------------------------------------------------------------
// A second model of the formula, written from its statement rather than from
// the code: each pixel looks up where its chroma comes from instead of
// carrying held values along.

int Quotient(int term) {
  // Truncation toward zero, spelled out on the magnitude.
  const int magnitude = term < 0 ? -term : term;
  return term < 0 ? -(magnitude / 100) : magnitude / 100;
}

int Limit(int value) { return value > 255 ? 255 : (value < 0 ? 0 : value); }

WORD ModelPixel(int y, int u, int v) {
  const int r = Limit(y + Quotient(137 * (v - 128)));
  const int g = Limit(y - Quotient(33 * u + 70 * v - 13184));
  const int b = Limit(y + Quotient(173 * (u - 128)));
  return static_cast<WORD>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

std::vector<BYTE> ModelPicture(const std::vector<BYTE>& frame, int width, int height) {
  std::vector<BYTE> picture(PictureBytes(width, height), 0);
  const auto chromaAt = [&](long pixel) { return frame[static_cast<std::size_t>(2 * pixel + 1)]; };
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const long pixel = static_cast<long>(row) * width + column;
      const int y = frame[static_cast<std::size_t>(2 * pixel)];
      // U: the own chroma byte of an even column, the one before for an odd.
      const int u = (column % 2 == 0) ? chromaAt(pixel) : chromaAt(pixel - 1);
      // V: the own byte of an odd column; otherwise the latest odd column
      // before this pixel, in this row or any row above; 0 if there is none.
      int v = 0;
      if (column % 2 == 1) {
        v = chromaAt(pixel);
      } else {
        for (long earlier = pixel - 1; earlier >= 0; --earlier) {
          if ((earlier % width) % 2 == 1) {
            v = chromaAt(earlier);
            break;
          }
        }
      }
      const WORD word = ModelPixel(y, u, v);
      const std::size_t at = static_cast<std::size_t>(row) * RowBytes(width) + 2 * column;
      picture[at] = static_cast<BYTE>(word);
      picture[at + 1] = static_cast<BYTE>(word >> 8);
    }
  }
  return picture;
}

// ---------------------------------------------------------------------------

class YuvConvertTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ResetPlatform(); }

  // Through the tool's own entry.
  static std::vector<BYTE> ConvertFrame(const std::vector<BYTE>& frame, int width, int height,
                                        BYTE fill) {
    std::vector<BYTE> picture(PictureBytes(width, height), fill);
    ConvertYuvFrame(frame.data(), picture.data(), width, height);
    return picture;
  }
};

struct WorkedExample {
  const char* what;
  int width;
  int height;
  std::vector<BYTE> frame;
  std::vector<WORD> picture;  // padding words included
};

TEST_F(YuvConvertTest, WorkedExamplesGiveTheirPixels) {
  const WorkedExample examples[] = {
      {"grey, the first pixel still with V = 0", 2, 1, {128, 128, 128, 128}, {0x0370, 0x4210}},
      {"black and white pairs",
       4,
       1,
       {16, 128, 235, 128, 16, 128, 235, 128},
       {0x01A2, 0x77BD, 0x0842, 0x77BD}},
      {"strong chroma", 2, 1, {200, 90, 200, 240}, {0x0FF0, 0x7E10}},
      // V = 127: q(137 x -1) is -1, so red is 104 (0x68); a floor would give 103.
      {"truncation toward zero", 2, 1, {105, 128, 105, 127}, {0x030D, 0x35AD}},
      {"odd width: padding word, V held into the next row",
       3,
       2,
       std::vector<BYTE>(12, 10),
       {0x0220, 0x0200, 0x0200, 0x0000, 0x0200, 0x0200, 0x0200, 0x0000}},
  };
  for (const WorkedExample& example : examples) {
    SCOPED_TRACE(example.what);
    const std::vector<BYTE> picture =
        ConvertFrame(example.frame, example.width, example.height, 0xA5);
    ASSERT_EQ(picture.size(), example.picture.size() * 2);
    EXPECT_EQ(Words(picture), example.picture);
  }
}

TEST_F(YuvConvertTest, ConstantFrameIsOneColourButItsFirstPixel) {
  for (const int fill : {0, 10, 4, 128, 200, 250, 255}) {
    SCOPED_TRACE(fill);
    const std::vector<BYTE> frame(88 * 72 * 2, static_cast<BYTE>(fill));
    const std::vector<WORD> words = Words(ConvertFrame(frame, 88, 72, 0x5A));
    EXPECT_EQ(words[0], ModelPixel(fill, fill, 0));
    const WORD colour = ModelPixel(fill, fill, fill);
    for (std::size_t index = 1; index < words.size(); ++index) {
      ASSERT_EQ(words[index], colour) << "pixel " << index;
    }
  }
}

TEST_F(YuvConvertTest, AgreesWithTheModelAtEveryToolSizeAndOddWidths) {
  const struct {
    int width;
    int height;
  } sizes[] = {{88, 72}, {160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}, {1280, 1024},
               {1, 1},   {1, 7},     {3, 1},     {5, 4},     {87, 5},    {175, 3},   {1279, 2}};
  std::uint32_t seed = 1;
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const std::vector<BYTE> frame = RandomFrame(size.width, size.height, seed++);
    const std::vector<BYTE> picture = ConvertFrame(frame, size.width, size.height, 0xC3);
    ASSERT_EQ(picture, ModelPicture(frame, size.width, size.height));
  }
}

TEST_F(YuvConvertTest, NoSizeOrNoBufferWritesNothing) {
  std::vector<BYTE> picture(64, 0x3C);
  const std::vector<BYTE> frame(64, 1);
  const struct {
    int width;
    int height;
    const BYTE* source;
    BYTE* destination;
  } calls[] = {{0, 4, frame.data(), picture.data()},
               {4, 0, frame.data(), picture.data()},
               {-2, 4, frame.data(), picture.data()},
               {4, 4, nullptr, picture.data()},
               {4, 4, frame.data(), nullptr}};
  for (const auto& call : calls) {
    ConvertYuvFrame(call.source, call.destination, call.width, call.height);
    EXPECT_EQ(picture, std::vector<BYTE>(64, 0x3C));
  }
}

TEST(YuvDivision, TruncatesTowardZeroOverTheWhole16BitRange) {
  for (int term = -32768; term <= 32767; ++term) {
    ASSERT_EQ(DivideBy100Truncating(static_cast<std::int16_t>(term)), term / 100) << term;
  }
}

TEST(YuvDispatch, PicksABuiltPathThisCpuRunsAndConvertsLikeTheReference) {
  const YuvConvertVariant& picked = PickYuvConvertVariant();
  ASSERT_NE(picked.convert, nullptr);
  EXPECT_TRUE(picked.cpuHasIt());
  const std::vector<BYTE> frame = RandomFrame(640, 480, 99);
  std::vector<BYTE> expected(PictureBytes(640, 480), 0x11);
  std::vector<BYTE> actual(PictureBytes(640, 480), 0x22);
  ConvertYuvToRgb555_Reference(frame.data(), expected.data(), 640, 480);
  ConvertYuvFrame(frame.data(), actual.data(), 640, 480);
  EXPECT_EQ(actual, expected);
}

// ---------------------------------------------------------------------------
// Every path, one test instance each.

class YuvVariantTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    const YuvConvertVariant& variant = YUV_CONVERT_VARIANTS[GetParam()];
    if (variant.convert == nullptr) {
      GTEST_SKIP() << variant.name << " is not built for this architecture";
    }
    if (!variant.cpuHasIt()) {
      GTEST_SKIP() << "this CPU lacks " << variant.name;
    }
    convert = variant.convert;
  }
  YuvConvertFunction convert = nullptr;
};

constexpr std::size_t GUARD_BYTES = 64;
constexpr BYTE GUARD_BYTE = 0xD7;

TEST_P(YuvVariantTest, MatchesTheReferenceAtEverySizeAndWritesNothingPastTheEnd) {
  // Widths around every step width (16, 32 and 64 pixels, plus the first
  // pair the fast paths convert one at a time), odd and even, at a few
  // heights; then the tool's own frame sizes.
  const int widths[] = {1,  2,  3,   4,   5,   7,   8,   9,   15,  16,  17,  18, 19,
                        31, 32, 33,  34,  35,  36,  47,  48,  49,  63,  64,  65, 66,
                        67, 97, 127, 128, 129, 130, 131, 193, 194, 195, 257, 258};
  const int heights[] = {1, 2, 3, 4, 7};
  std::vector<std::pair<int, int>> sizes;
  for (const int height : heights) {
    for (const int width : widths) {
      sizes.emplace_back(width, height);
    }
  }
  for (const auto& size : std::initializer_list<std::pair<int, int>>{
           {88, 72}, {160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}, {1280, 1024}}) {
    sizes.push_back(size);
  }
  std::uint32_t seed = 7;
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    // Exactly the frame's size: AddressSanitizer sees a read past it.
    const std::vector<BYTE> frame = RandomFrame(width, height, seed++);
    const std::size_t bytes = PictureBytes(width, height);
    std::vector<BYTE> expected(bytes, 0x5A);
    ConvertYuvToRgb555_Reference(frame.data(), expected.data(), width, height);
    // Two fills: a byte left unwritten differs from the reference in one.
    for (const BYTE fill : {BYTE{0x00}, BYTE{0xFF}}) {
      std::vector<BYTE> actual(bytes + GUARD_BYTES, fill);
      std::memset(actual.data() + bytes, GUARD_BYTE, GUARD_BYTES);
      convert(frame.data(), actual.data(), width, height);
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), actual.begin()))
          << "fill " << int{fill};
      for (std::size_t at = bytes; at < actual.size(); ++at) {
        ASSERT_EQ(actual[at], GUARD_BYTE) << "guard byte " << at - bytes;
      }
    }
  }
}

TEST_P(YuvVariantTest, MatchesTheModelForEveryYUVCombination) {
  // One frame per Y: 65536 pairs (Y, U, Y, V) with every (U, V). Each odd
  // pixel is (Y, U, V) of its own pair; the even pixels add (Y, U, V before).
  constexpr int WIDTH = 512;
  constexpr int HEIGHT = 256;
  std::vector<BYTE> frame(WIDTH * HEIGHT * 2);
  std::vector<BYTE> picture(PictureBytes(WIDTH, HEIGHT));
  for (int y = 0; y < 256; ++y) {
    for (int pair = 0; pair < 65536; ++pair) {
      frame[4 * pair] = static_cast<BYTE>(y);
      frame[4 * pair + 1] = static_cast<BYTE>(pair >> 8);
      frame[4 * pair + 2] = static_cast<BYTE>(y);
      frame[4 * pair + 3] = static_cast<BYTE>(pair);
    }
    convert(frame.data(), picture.data(), WIDTH, HEIGHT);
    for (int pair = 0; pair < 65536; ++pair) {
      const int u = pair >> 8;
      const int v = pair & 0xFF;
      const int before = pair == 0 ? 0 : ((pair - 1) & 0xFF);
      const WORD even = static_cast<WORD>(picture[4 * pair] | picture[4 * pair + 1] << 8);
      const WORD odd = static_cast<WORD>(picture[4 * pair + 2] | picture[4 * pair + 3] << 8);
      ASSERT_EQ(odd, ModelPixel(y, u, v)) << "Y " << y << " U " << u << " V " << v;
      ASSERT_EQ(even, ModelPixel(y, u, before)) << "Y " << y << " U " << u << " V " << before;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, YuvVariantTest, ::testing::Range(0, YUV_VARIANT_COUNT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(YUV_CONVERT_VARIANTS[info.param].name);
                         });

}  // namespace
