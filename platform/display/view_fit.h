// How the screen is fitted into a window of any size: scaled to fit keeping
// its aspect ratio, centred, nearest pixel (so whole multiples are crisp),
// and the way back from a window point to the screen point it shows.
#pragma once

#include <optional>
#include <vector>

namespace platform::display {

struct ScreenPoint {
  int x = 0;
  int y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

class ViewFit {
 public:
  // Screen and window sides of at least 1.
  ViewFit(int screenWidth, int screenHeight, int windowWidth, int windowHeight);

  int ScreenWidth() const { return screenWidth_; }
  int ScreenHeight() const { return screenHeight_; }
  int WindowWidth() const { return windowWidth_; }
  int WindowHeight() const { return windowHeight_; }
  // The picture's rectangle in the window; the rest is border.
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return static_cast<int>(column_.size()); }
  int Height() const { return static_cast<int>(row_.size()); }

  // The screen column shown in picture column i (0 <= i < Width()), and the
  // row likewise: the screen pixel under the centre of the window pixel.
  int SourceColumn(int i) const { return column_[i]; }
  int SourceRow(int j) const { return row_[j]; }
  // The first picture column showing screen column x or any after it
  // (0 <= x <= ScreenWidth(); Width() for ScreenWidth()), and rows likewise:
  // screen columns [a, b) are shown in picture columns [FirstColumn(a), FirstColumn(b)).
  int FirstColumn(int x) const { return firstColumn_[x]; }
  int FirstRow(int y) const { return firstRow_[y]; }

  // The screen point a window point shows; none on the border.
  std::optional<ScreenPoint> ScreenPointAt(int windowX, int windowY) const;

  // The largest size of the screen's shape that fits within the bounds.
  static void FitInside(int screenWidth, int screenHeight, int boundWidth, int boundHeight,
                        int& width, int& height);

  // The window's starting size within the desktop's bounds: zoom times the
  // screen (zoom 0: 1), reduced to the largest whole scale below it that
  // fits, or, when even the screen itself does not fit, the largest size of
  // its shape that does. Scale is the whole scale taken, 0 for that last case.
  struct Start {
    int width = 0;
    int height = 0;
    int scale = 0;
  };
  static Start StartingSize(int screenWidth, int screenHeight, int zoom, int boundWidth,
                            int boundHeight);

 private:
  int screenWidth_;
  int screenHeight_;
  int windowWidth_;
  int windowHeight_;
  int left_ = 0;
  int top_ = 0;
  std::vector<int> column_;
  std::vector<int> row_;
  std::vector<int> firstColumn_;
  std::vector<int> firstRow_;
};

}  // namespace platform::display
