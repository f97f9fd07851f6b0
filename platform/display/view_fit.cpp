// How the screen is fitted into a window of any size, and the way back.
#include "display/view_fit.h"

#include <algorithm>
#include <cstdint>

namespace platform::display {
namespace {

// Picture index i of `shown` shows source index ((2i + 1) * source) / (2 * shown):
// the source pixel under the centre of the picture pixel. At a whole multiple
// k that is i / k, so every screen pixel becomes a k x k block.
std::vector<int> SourceIndices(int source, int shown) {
  std::vector<int> indices(static_cast<std::size_t>(shown));
  for (int i = 0; i < shown; ++i) {
    indices[i] = static_cast<int>((2 * std::int64_t{i} + 1) * source / (2 * std::int64_t{shown}));
  }
  return indices;
}

std::vector<int> FirstShowing(const std::vector<int>& indices, int source) {
  std::vector<int> first(static_cast<std::size_t>(source) + 1);
  for (int s = 0; s <= source; ++s) {
    first[s] =
        static_cast<int>(std::lower_bound(indices.begin(), indices.end(), s) - indices.begin());
  }
  return first;
}

}  // namespace

ViewFit::Start ViewFit::StartingSize(int screenWidth, int screenHeight, int zoom, int boundWidth,
                                     int boundHeight) {
  for (int scale = std::max(zoom, 1); scale >= 1; --scale) {
    if (std::int64_t{screenWidth} * scale <= boundWidth &&
        std::int64_t{screenHeight} * scale <= boundHeight) {
      return Start{screenWidth * scale, screenHeight * scale, scale};
    }
  }
  Start start;
  FitInside(screenWidth, screenHeight, boundWidth, boundHeight, start.width, start.height);
  return start;
}

void ViewFit::FitInside(int screenWidth, int screenHeight, int boundWidth, int boundHeight,
                        int& width, int& height) {
  screenWidth = std::max(screenWidth, 1);
  screenHeight = std::max(screenHeight, 1);
  boundWidth = std::max(boundWidth, 1);
  boundHeight = std::max(boundHeight, 1);
  // Compare the two scales boundWidth/screenWidth and boundHeight/screenHeight
  // exactly; the smaller one fits, the other side is rounded to the nearest.
  if (std::int64_t{boundWidth} * screenHeight <= std::int64_t{boundHeight} * screenWidth) {
    width = boundWidth;
    height =
        static_cast<int>((std::int64_t{screenHeight} * boundWidth + screenWidth / 2) / screenWidth);
  } else {
    height = boundHeight;
    width = static_cast<int>((std::int64_t{screenWidth} * boundHeight + screenHeight / 2) /
                             screenHeight);
  }
  width = std::clamp(width, 1, boundWidth);
  height = std::clamp(height, 1, boundHeight);
}

ViewFit::ViewFit(int screenWidth, int screenHeight, int windowWidth, int windowHeight)
    : screenWidth_(std::max(screenWidth, 1)),
      screenHeight_(std::max(screenHeight, 1)),
      windowWidth_(std::max(windowWidth, 1)),
      windowHeight_(std::max(windowHeight, 1)) {
  int width = 0;
  int height = 0;
  FitInside(screenWidth_, screenHeight_, windowWidth_, windowHeight_, width, height);
  left_ = (windowWidth_ - width) / 2;
  top_ = (windowHeight_ - height) / 2;
  column_ = SourceIndices(screenWidth_, width);
  row_ = SourceIndices(screenHeight_, height);
  firstColumn_ = FirstShowing(column_, screenWidth_);
  firstRow_ = FirstShowing(row_, screenHeight_);
}

std::optional<ScreenPoint> ViewFit::ScreenPointAt(int windowX, int windowY) const {
  const int i = windowX - left_;
  const int j = windowY - top_;
  if (i < 0 || j < 0 || i >= Width() || j >= Height()) {
    return std::nullopt;
  }
  return ScreenPoint{column_[i], row_[j]};
}

}  // namespace platform::display
