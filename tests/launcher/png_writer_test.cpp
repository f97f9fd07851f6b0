// The screenshot writer: what it writes reads back as the screen, channel by
// channel, and a file that cannot be written is an error naming it.
#include <gtest/gtest.h>
#include <platform_seams.h>
#include <png.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "encoders/png_writer.h"

namespace {

// Writes small 5-5-5 images with launcher::WritePng and judges the result from outside, by
// decoding the file with libpng and by listing what is left in the folder. The fixture gives each
// of its tests a folder of its own, emptied before and after, so a stray file there can come from
// that test alone. Pictures are built with Pixel555, and the checks go through ReadPng for the
// picture, Leftovers for stray files and Contents for an old file that must survive. The refusal
// tests cover paths that cannot be written, a write stopped midway and an image with too few
// pixels.
struct DecodedPng {
  int width = 0;
  int height = 0;
  int bitDepth = 0;
  int colorType = 0;
  std::vector<png_byte> rgb;  // three bytes a pixel, rows one after another
};

// Reads a PNG back with libpng's simplified API as plain 8-bit RGB.
bool ReadPng(const std::string& path, DecodedPng& decoded) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    return false;
  }
  // With null handlers libpng keeps its default error handling, which prints the message and jumps
  // to the buffer set below.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Returns 0 when first called. A libpng error in a later call jumps back here with a nonzero
  // value, so this branch releases the libpng structures and the file for all of them.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  decoded.width = static_cast<int>(png_get_image_width(png, info));
  decoded.height = static_cast<int>(png_get_image_height(png, info));
  // Depth and colour type are handed back because no conversion is requested: the rows arrive as
  // the file stores them, and they are plain RGB only if these say so.
  decoded.bitDepth = png_get_bit_depth(png, info);
  decoded.colorType = png_get_color_type(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  // Sized before the first row is read, as png_read_row writes a whole row at the pointer it gets.
  // A 33x3 RGB file has rows of 99 bytes, 297 in all.
  decoded.rgb.assign(rowBytes * decoded.height, 0);
  for (int y = 0; y < decoded.height; ++y) {
    png_read_row(png, decoded.rgb.data() + y * rowBytes, nullptr);
  }
  // Reads on to the end of the PNG, so a file cut off after its last row fails too.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return true;
}

// Each channel must be 0..31, as nothing is masked and a larger value would spill into its
// neighbour. Pixel555(1, 2, 3) is 1024 + 64 + 3 = 0x0443.
std::uint16_t Pixel555(unsigned red, unsigned green, unsigned blue) {
  return static_cast<std::uint16_t>((red << 10) | (green << 5) | blue);
}

class PngWriter : public testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    folder_ = std::filesystem::path(testing::TempDir()) /
              ("png_writer_" +
               std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // An earlier run that was cut off may have left files here, which Leftovers would report.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
};

// The top bits fill the low ones, (v << 3) | (v >> 2): 15 gives 120 + 3 = 123 and 31 gives 248 + 7
// = 255. A plain shift would leave full brightness at 248.
TEST(WidenChannelByBitRepeat, RepeatsTheTopBits) {
  struct Row {
    unsigned channel;
    int expected;
  };
  for (const Row row :
       {Row{0, 0}, Row{1, 8}, Row{2, 16}, Row{15, 123}, Row{16, 132}, Row{30, 247}, Row{31, 255}}) {
    EXPECT_EQ(launcher::WidenChannelByBitRepeat(row.channel), row.expected) << row.channel;
  }
}

TEST_F(PngWriter, WritesEveryPixelAsWidenedRgb) {
  // Odd sizes catch row-stride mistakes; every 5-bit value appears in every
  // channel, each channel on its own so a swap of red and blue shows.
  platform::ScreenImage image;
  image.width = 33;
  image.height = 3;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // Columns 0..31 cover the whole range; column 32 wraps to 0.
      const unsigned value = static_cast<unsigned>(x) % 32;
      image.pixels.push_back(y == 0   ? Pixel555(value, 0, 0)
                             : y == 1 ? Pixel555(0, value, 0)
                                      : Pixel555(0, 0, value));
    }
  }
  // One pixel with three different nonzero channels. It replaces a 0 in the blue row, which column
  // 0 still covers.
  image.pixels.back() = Pixel555(16, 31, 1);

  const std::string path = PathOf("shot.png");
  std::string error;
  ASSERT_TRUE(launcher::WritePng(path, image, &error)) << error;
  DecodedPng decoded;
  ASSERT_TRUE(ReadPng(path, decoded));
  EXPECT_EQ(decoded.width, 33);
  EXPECT_EQ(decoded.height, 3);
  EXPECT_EQ(decoded.bitDepth, 8);
  EXPECT_EQ(decoded.colorType, PNG_COLOR_TYPE_RGB);
  // Asserted, because the loop below indexes the buffer by the image's size.
  ASSERT_EQ(decoded.rgb.size(), 33u * 3 * 3);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::uint16_t pixel = image.At(x, y);
      const png_byte* got = &decoded.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
      EXPECT_EQ(got[0], launcher::WidenChannelByBitRepeat((pixel >> 10) & 31)) << x << "," << y;
      EXPECT_EQ(got[1], launcher::WidenChannelByBitRepeat((pixel >> 5) & 31)) << x << "," << y;
      EXPECT_EQ(got[2], launcher::WidenChannelByBitRepeat(pixel & 31)) << x << "," << y;
    }
  }
  // Literal values for the pixel set last, since the loop above takes its expected values from the
  // launcher's own widening function.
  const png_byte* last = &decoded.rgb[decoded.rgb.size() - 3];
  EXPECT_EQ(last[0], 132);
  EXPECT_EQ(last[1], 255);
  EXPECT_EQ(last[2], 8);
}

TEST_F(PngWriter, IgnoresTheUnusedTopBit) {
  // 0x8000 | 0x0443 is 0x8443, which must give the same bytes as 0x0443.
  platform::ScreenImage image{1, 1, {static_cast<std::uint16_t>(0x8000 | Pixel555(1, 2, 3))}};
  const std::string path = PathOf("top.png");
  ASSERT_TRUE(launcher::WritePng(path, image, nullptr));
  DecodedPng decoded;
  ASSERT_TRUE(ReadPng(path, decoded));
  EXPECT_EQ(decoded.rgb, (std::vector<png_byte>{8, 16, 24}));
}

TEST_F(PngWriter, WritesTheScreenSurface) {
  platform::CreateScreen(64, 48);
  const std::string path = PathOf("screen.png");
  ASSERT_TRUE(launcher::WritePng(path, platform::CaptureScreen(), nullptr));
  DecodedPng decoded;
  ASSERT_TRUE(ReadPng(path, decoded));
  EXPECT_EQ(decoded.width, 64);
  EXPECT_EQ(decoded.height, 48);
  EXPECT_EQ(decoded.rgb, std::vector<png_byte>(64u * 48 * 3, 0));  // a new screen is black
}

TEST_F(PngWriter, NamesThePathAndTheCauseWhenItCannotWrite) {
  const platform::ScreenImage image{2, 2, std::vector<std::uint16_t>(4, 0x7FFF)};
  struct Row {
    std::string path;
    std::string cause;
  };
  std::vector<Row> rows = {
      {PathOf("missing/shot.png"), "No such file or directory"},
      {folder_.string(), "Is a directory"},
  };
  // Only a regular file is replaced: a device or a FIFO is refused, never opened.
  if (std::filesystem::exists("/dev/full")) {
    rows.push_back({"/dev/full", "not a regular file"});
  }
  for (const Row& row : rows) {
    // Fresh for each row, so that an earlier message cannot satisfy the checks.
    std::string error;
    EXPECT_FALSE(launcher::WritePng(row.path, image, &error)) << row.path;
    // rfind with position 0 matches only at the start, so this is a prefix test; the cause may
    // stand anywhere after it.
    EXPECT_EQ(error.rfind("cannot write " + row.path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(row.cause), std::string::npos) << error;
  }
}

// Everything in the folder but the named files: a temporary file left behind shows here.
std::vector<std::string> Leftovers(const std::filesystem::path& folder,
                                   const std::vector<std::string>& named) {
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(named.begin(), named.end(), name) == named.end()) {
      left.push_back(name);
    }
  }
  return left;
}

// A file that cannot be opened reads as an empty string, which differs from the text the caller
// expects.
std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST_F(PngWriter, AFifoWithoutAReaderIsRefusedAtOnce) {
  const std::string path = PathOf("fifo.png");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const platform::ScreenImage image{2, 2, std::vector<std::uint16_t>(4, 0)};
  std::string error;
  // Opening it would block until a reader came: it is never opened.
  EXPECT_FALSE(launcher::WritePng(path, image, &error));
  EXPECT_EQ(error, "cannot write " + path + ": not a regular file");
  EXPECT_TRUE(Leftovers(folder_, {"fifo.png"}).empty());
}

TEST_F(PngWriter, AStoppedWriteKeepsTheOldFileAndLeavesNothingElse) {
  const std::string path = PathOf("shot.png");
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // WritePng runs.
  std::ofstream(path) << "the earlier picture";
  const platform::ScreenImage image{64, 64, std::vector<std::uint16_t>(64 * 64, 0x1234)};
  int rowsAsked = 0;
  std::string error;
  // Answers false ten times and true from the eleventh call on, so the write is broken off under
  // way and not refused at the start.
  EXPECT_FALSE(launcher::WritePng(path, image, &error, [&] { return ++rowsAsked > 10; }));
  EXPECT_EQ(error, "cannot write " + path + ": stopped before the picture was complete");
  EXPECT_EQ(Contents(path), "the earlier picture");
  EXPECT_TRUE(Leftovers(folder_, {"shot.png"}).empty());
  // Not stopped: the new picture takes the old one's place, and nothing else is left.
  ASSERT_TRUE(launcher::WritePng(path, image, &error)) << error;
  DecodedPng decoded;
  ASSERT_TRUE(ReadPng(path, decoded));
  EXPECT_EQ(decoded.width, 64);
  EXPECT_TRUE(Leftovers(folder_, {"shot.png"}).empty());
}

TEST_F(PngWriter, ALinkedPathWritesWhereTheLinkPoints) {
  const std::string target = PathOf("real.png");
  const std::string link = PathOf("link.png");
  std::ofstream(target) << "old";
  std::filesystem::create_symlink(target, link);
  const platform::ScreenImage image{2, 2, std::vector<std::uint16_t>(4, 0)};
  std::string error;
  ASSERT_TRUE(launcher::WritePng(link, image, &error)) << error;
  // Renaming a finished file onto the link's own path would have replaced the link with a regular
  // file.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  DecodedPng decoded;
  // The target held the word "old", which is no PNG, so decoding it shows that the new picture
  // arrived there.
  EXPECT_TRUE(ReadPng(target, decoded));
  EXPECT_TRUE(Leftovers(folder_, {"real.png", "link.png"}).empty());
}

TEST_F(PngWriter, RefusesAMalformedImage) {
  // A 4x4 image needs 16 pixels and this one has 3.
  const platform::ScreenImage image{4, 4, std::vector<std::uint16_t>(3, 0)};
  const std::string path = PathOf("bad.png");
  std::string error;
  EXPECT_FALSE(launcher::WritePng(path, image, &error));
  EXPECT_NE(error.find(path), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
