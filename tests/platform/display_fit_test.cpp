// The SDL display's arithmetic, without SDL: fitting the screen into a
// window of any size and mapping window points back, and the 5-5-5 widening.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../../platform/display/pixel_expand.h"
#include "../../platform/display/view_fit.h"

namespace {

using platform::display::ScreenPoint;
using platform::display::ViewFit;

struct FitCase {
  int screenWidth, screenHeight, windowWidth, windowHeight;
  int left, top, width, height;  // the picture in the window
};

// Whole multiples, sizes that are not, smaller windows, and shapes that
// leave borders on the sides or above and below.
constexpr FitCase FIT_CASES[] = {
    {640, 480, 640, 480, 0, 0, 640, 480},     {640, 480, 1280, 960, 0, 0, 1280, 960},
    {640, 480, 1920, 1440, 0, 0, 1920, 1440}, {640, 480, 1000, 700, 33, 0, 933, 700},
    {640, 480, 700, 900, 0, 187, 700, 525},   {640, 480, 320, 240, 0, 0, 320, 240},
    {640, 480, 333, 251, 0, 0, 333, 250},     {1280, 1049, 1280, 1024, 15, 0, 1249, 1024},
    {800, 600, 1237, 611, 211, 0, 815, 611},  {64, 64, 1, 1, 0, 0, 1, 1},
};

TEST(ViewFit, FitsKeepingTheAspectRatioCentred) {
  for (const FitCase& each : FIT_CASES) {
    const ViewFit fit(each.screenWidth, each.screenHeight, each.windowWidth, each.windowHeight);
    const std::string name =
        std::to_string(each.screenWidth) + "x" + std::to_string(each.screenHeight) + " in " +
        std::to_string(each.windowWidth) + "x" + std::to_string(each.windowHeight);
    EXPECT_EQ(fit.Left(), each.left) << name;
    EXPECT_EQ(fit.Top(), each.top) << name;
    EXPECT_EQ(fit.Width(), each.width) << name;
    EXPECT_EQ(fit.Height(), each.height) << name;
  }
}

// Every window point either lies on the border and maps to nothing, or
// maps to the very screen pixel drawn there; every screen pixel is drawn
// somewhere when the picture is at least the screen's size; a whole
// multiple k draws every screen pixel as a k x k block.
TEST(ViewFit, EveryWindowPointMapsToThePixelItShows) {
  for (const FitCase& each : FIT_CASES) {
    const ViewFit fit(each.screenWidth, each.screenHeight, each.windowWidth, each.windowHeight);
    const std::string name =
        std::to_string(each.windowWidth) + "x" + std::to_string(each.windowHeight);
    std::vector<int> timesShown(static_cast<std::size_t>(each.screenWidth), 0);
    for (int x = -1; x <= each.windowWidth; ++x) {
      const int i = x - fit.Left();
      const bool inside = i >= 0 && i < fit.Width();
      const auto point = fit.ScreenPointAt(x, fit.Top());
      ASSERT_EQ(point.has_value(), inside) << name << " x " << x;
      if (!inside) {
        continue;
      }
      ASSERT_EQ(point->x, fit.SourceColumn(i)) << name << " x " << x;
      ASSERT_GE(point->x, 0);
      ASSERT_LT(point->x, each.screenWidth);
      ++timesShown[point->x];
      // Screen columns [a, a+1) are shown by picture columns [FirstColumn(a), FirstColumn(a+1)).
      ASSERT_GE(i, fit.FirstColumn(point->x)) << name;
      ASSERT_LT(i, fit.FirstColumn(point->x + 1)) << name;
    }
    for (int y = -1; y <= each.windowHeight; ++y) {
      const int j = y - fit.Top();
      const bool inside = j >= 0 && j < fit.Height();
      const auto point = fit.ScreenPointAt(fit.Left(), y);
      ASSERT_EQ(point.has_value(), inside) << name << " y " << y;
      if (inside) {
        ASSERT_EQ(point->y, fit.SourceRow(j)) << name << " y " << y;
      }
    }
    EXPECT_EQ(fit.FirstColumn(each.screenWidth), fit.Width());
    EXPECT_EQ(fit.FirstRow(each.screenHeight), fit.Height());
    const bool whole = fit.Width() % each.screenWidth == 0 && fit.Height() % each.screenHeight == 0;
    for (int column = 0; column < each.screenWidth; ++column) {
      if (fit.Width() >= each.screenWidth) {
        EXPECT_GE(timesShown[column], 1) << name << " column " << column;
      }
      if (whole) {
        EXPECT_EQ(timesShown[column], fit.Width() / each.screenWidth)
            << name << " column " << column;
      }
    }
  }
}

TEST(ViewFit, CornersMapToTheScreensCorners) {
  const ViewFit fit(800, 600, 1237, 611);
  EXPECT_EQ(fit.ScreenPointAt(fit.Left(), fit.Top()), (ScreenPoint{0, 0}));
  EXPECT_EQ(fit.ScreenPointAt(fit.Left() + fit.Width() - 1, fit.Top() + fit.Height() - 1),
            (ScreenPoint{799, 599}));
  EXPECT_FALSE(fit.ScreenPointAt(fit.Left() - 1, 300));
  EXPECT_FALSE(fit.ScreenPointAt(fit.Left() + fit.Width(), 300));
}

TEST(ViewFit, FitInsideGivesTheLargestSizeOfTheScreensShape) {
  struct Case {
    int screenWidth, screenHeight, boundWidth, boundHeight, width, height;
  } cases[] = {{1280, 1049, 1280, 1024, 1249, 1024},
               {4096, 4096, 1280, 1024, 1024, 1024},
               {4096, 64, 1280, 1024, 1280, 20},
               {640, 480, 640, 480, 640, 480}};
  for (const Case& each : cases) {
    int width = 0;
    int height = 0;
    ViewFit::FitInside(each.screenWidth, each.screenHeight, each.boundWidth, each.boundHeight,
                       width, height);
    EXPECT_EQ(width, each.width) << each.screenWidth << "x" << each.screenHeight;
    EXPECT_EQ(height, each.height) << each.screenWidth << "x" << each.screenHeight;
  }
}

// The window always starts within the desktop: the zoom asked for when it
// fits, else the largest whole scale below it that does, else the largest
// size of the screen's shape.
TEST(ViewFit, StartingSizeKeepsTheWindowWithinTheDesktop) {
  struct Case {
    int screenWidth, screenHeight, zoom, boundWidth, boundHeight, width, height, scale;
  } cases[] = {
      {640, 480, 0, 1280, 1024, 640, 480, 1},     {640, 480, 1, 1280, 1024, 640, 480, 1},
      {640, 480, 2, 1280, 1024, 1280, 960, 2},    {640, 480, 3, 1280, 1024, 1280, 960, 2},
      {640, 480, 8, 1280, 1024, 1280, 960, 2},    {800, 600, 3, 1920, 1440, 1600, 1200, 2},
      {640, 480, 8, 640, 480, 640, 480, 1},       {4096, 4096, 8, 1280, 1024, 1024, 1024, 0},
      {4096, 4096, 0, 1280, 1024, 1024, 1024, 0}, {1280, 1049, 1, 1280, 1024, 1249, 1024, 0},
      {4096, 64, 8, 1280, 1024, 1280, 20, 0},     {64, 64, 8, 1280, 1024, 512, 512, 8}};
  for (const Case& each : cases) {
    const auto start = ViewFit::StartingSize(each.screenWidth, each.screenHeight, each.zoom,
                                             each.boundWidth, each.boundHeight);
    EXPECT_EQ(start.width, each.width)
        << each.screenWidth << "x" << each.screenHeight << " zoom " << each.zoom << " in "
        << each.boundWidth << "x" << each.boundHeight;
    EXPECT_EQ(start.height, each.height)
        << each.screenWidth << "x" << each.screenHeight << " zoom " << each.zoom;
    EXPECT_EQ(start.scale, each.scale)
        << each.screenWidth << "x" << each.screenHeight << " zoom " << each.zoom;
    EXPECT_LE(start.width, each.boundWidth);
    EXPECT_LE(start.height, each.boundHeight);
  }
}

TEST(PixelExpand, ChannelsWidenAsSdlDoes) {
  for (std::uint32_t c = 0; c < 32; ++c) {
    EXPECT_EQ(platform::display::WidenChannelByScale(c), c * 255 / 31) << c;
  }
}

// Every path of the widening: all 32768 colours (and the unused top bit
// set) in both orders, at every length and offset around the eight- and
// sixteen-pixel steps, and nothing written past the count.
class PixelExpandVariant : public ::testing::TestWithParam<int> {};

TEST_P(PixelExpandVariant, GivesTheReferencesWordsAndStopsAtTheCount) {
  using platform::display::WidePixelOrder;
  const platform::display::Expand555Variant& variant =
      platform::display::EXPAND_555_VARIANTS[GetParam()];
  if (!variant.expand || !variant.cpuHasIt()) {
    GTEST_SKIP() << variant.name << " is not built here or this CPU lacks it";
  }
  std::vector<std::uint16_t> every(65536);
  for (std::size_t i = 0; i < every.size(); ++i) {
    every[i] = static_cast<std::uint16_t>(i);
  }
  for (const WidePixelOrder order : {WidePixelOrder::Xrgb, WidePixelOrder::Xbgr}) {
    std::vector<std::uint32_t> fast(every.size());
    std::vector<std::uint32_t> reference(every.size());
    variant.expand(every.data(), fast.data(), static_cast<int>(every.size()), order);
    platform::display::Expand555Reference(every.data(), reference.data(),
                                          static_cast<int>(every.size()), order);
    ASSERT_EQ(fast, reference);
    for (int offset = 0; offset < 8; ++offset) {
      for (int count = 0; count <= 49; ++count) {
        std::vector<std::uint32_t> target(64, 0xDEADBEEF);
        variant.expand(every.data() + 1000 + offset, target.data() + offset, count, order);
        for (int i = 0; i < 64; ++i) {
          const bool written = i >= offset && i < offset + count;
          ASSERT_EQ(target[i], written ? reference[1000 + i] : 0xDEADBEEF)
              << offset << " " << count << " " << i;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, PixelExpandVariant,
                         ::testing::Range(0, platform::display::EXPAND_555_VARIANT_COUNT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(
                               platform::display::EXPAND_555_VARIANTS[info.param].name);
                         });

TEST(PixelExpand, ThePickedPathMakesWhiteOpaqueAndPutsRedWhereTheOrderSays) {
  using platform::display::WidePixelOrder;
  std::uint32_t word = 0;
  const std::uint16_t white = 0x7FFF;
  platform::display::Expand555(&white, &word, 1, WidePixelOrder::Xrgb);
  EXPECT_EQ(word, 0xFFFFFFFFu);
  const std::uint16_t red = 31 << 10;
  platform::display::Expand555(&red, &word, 1, WidePixelOrder::Xrgb);
  EXPECT_EQ(word, 0xFFFF0000u);
  platform::display::Expand555(&red, &word, 1, WidePixelOrder::Xbgr);
  EXPECT_EQ(word, 0xFF0000FFu);
}

}  // namespace
