// The first paint: class brushes when a window comes on screen, button faces
// with centred labels on top, clipping to the parent; and message boxes.
#include <map>
#include <set>

#include "window_test_helpers.h"

namespace {

using windowtest::CreateButton;
using windowtest::CreateMainWindow;
using windowtest::Recorder;
using windowtest::TEST_CLASS;

// GetStockObject indices of the brushes besides BLACK_BRUSH.
constexpr int STOCK_WHITE_BRUSH = 0;
constexpr int STOCK_GRAY_BRUSH = 2;
constexpr int STOCK_NULL_BRUSH = 5;
// Pixels are compared as raw 16-bit values, so a captured white with its top bit set would not
// match.
constexpr std::uint16_t WHITE = 0x7FFF;
constexpr std::uint16_t BLACK = 0x0000;

using windowtest::STRIP;
using windowtest::STRIP_HEIGHT;
using windowtest::STRIP_TOP;
using windowtest::StripButton;
// Labels are drawn in a 5x7 font, one blank column between letters.
constexpr int LABEL_ADVANCE = 6;
constexpr int LABEL_HEIGHT = 7;

HBRUSH StockBrush(int index) { return static_cast<HBRUSH>(GetStockObject(index)); }

class WindowPaintTest : public windowtest::WindowTest {
 protected:
  // The brush belongs to the class and not to the window, so within one test each call uses a
  // class name of its own.
  HWND CreateWindowWithBrush(LPCWSTR className, int brush, DWORD style, int x, int y, int width,
                             int height, HWND parent = nullptr) {
    windowtest::RegisterTestClass(className, StockBrush(brush));
    return CreateWindowExW(0, className, L"w", style, x, y, width, height, parent, nullptr, nullptr,
                           nullptr);
  }

  // Every pixel of the screen is inside (and then `inside`) or outside rect.
  void ExpectScreen(const RECT& rect, std::uint16_t inside, std::uint16_t outside) {
    // One capture serves the whole check. The right and bottom edges of rect are exclusive, so the
    // empty rect {0, 0, 0, 0} holds no pixel and the whole screen must then be `outside`.
    const auto screen = platform::CaptureScreen();
    int wrong = 0;
    for (int y = 0; y < screen.height; ++y) {
      for (int x = 0; x < screen.width; ++x) {
        const bool in = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
        // The counter moves only on a mismatch, because && skips it otherwise. Each wrong pixel is
        // counted but just the first five are printed, which keeps a wholly wrong screen readable.
        if (screen.At(x, y) != (in ? inside : outside) && wrong++ < 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << screen.At(x, y);
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
};

TEST_F(WindowPaintTest, TheMainWindowIsBlackWithTheButtonFacesAtTheirPlaces) {
  // As the tool does it: the strip is made while the main window handles
  // WM_CREATE, before the window is on screen.
  Recorder::Instance().SetHandler([](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Recorder copies the handler and releases its lock before calling it, so messages sent to
    // this window while the buttons are made can enter the procedure again without deadlock.
    if (message == WM_CREATE) {
      for (const StripButton& button : STRIP) {
        CreateButton(window, button.label, button.x, STRIP_TOP, button.width, STRIP_HEIGHT,
                     button.id);
      }
    }
    return DefWindowProcW(window, message, wParam, lParam);
  });
  // Wide enough for the whole strip; and something on screen before, so
  // that the black is the window's doing.
  platform::CreateScreen(400, 300);
  // The white window fills the new 400x300 screen. The last button ends at 300 + 50 = 350, past
  // the 320 columns of the fixture's screen.
  const HWND before =
      CreateWindowWithBrush(L"WHITE", STOCK_WHITE_BRUSH, WS_VISIBLE, 0, 0, 400, 300);
  ASSERT_NE(before, nullptr);
  // The checks below use button positions as screen coordinates, so they hold only if the default
  // placement puts the client area at 0,0 and covers the screen.
  ASSERT_NE(CreateMainWindow(WS_VISIBLE | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), nullptr);
  const auto screen = platform::CaptureScreen();

  // Edges are half-open: "capture" covers columns 0 to 54 and "stop" starts at 60, so columns 55
  // to 59 between them must be black. The pointer refers to the constant STRIP table and stays
  // valid after the call.
  auto onButton = [](int x, int y) -> const StripButton* {
    for (const StripButton& button : STRIP) {
      if (x >= button.x && x < button.x + button.width && y >= STRIP_TOP &&
          y < STRIP_TOP + STRIP_HEIGHT) {
        return &button;
      }
    }
    return nullptr;
  };
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      if (!onButton(x, y)) {
        ASSERT_EQ(screen.At(x, y), BLACK) << x << "," << y;
      }
    }
  }

  std::set<std::uint16_t> borders;
  for (const StripButton& button : STRIP) {
    SCOPED_TRACE(button.id);
    const int left = button.x;
    // From here on right and bottom are inclusive: for "capture" the frame runs over columns 0 to
    // 54 and rows 2 to 21.
    const int right = button.x + button.width - 1;
    const int top = STRIP_TOP;
    const int bottom = STRIP_TOP + STRIP_HEIGHT - 1;
    // A one-pixel frame of one colour that is not the window's black.
    const std::uint16_t border = screen.At(left, top);
    EXPECT_NE(border, BLACK);
    for (int x = left; x <= right; ++x) {
      EXPECT_EQ(screen.At(x, top), border);
      EXPECT_EQ(screen.At(x, bottom), border);
    }
    for (int y = top; y <= bottom; ++y) {
      EXPECT_EQ(screen.At(left, y), border);
      EXPECT_EQ(screen.At(right, y), border);
    }
    borders.insert(border);
    // Inside the bevel: the face colour, and the label in another colour,
    // centred on the button.
    std::map<std::uint16_t, int> colours;
    // Three pixels are left out on each side so that the frame and bevel do not count as face or
    // label. Rows 5 to 18 remain, and for the 15-pixel "+" button columns 208 to 216.
    for (int y = top + 3; y <= bottom - 3; ++y) {
      for (int x = left + 3; x <= right - 3; ++x) {
        ++colours[screen.At(x, y)];
      }
    }
    // A button with no label would give a single colour. Stopping here also guarantees that the
    // map is not empty and that the search below finds at least one label pixel.
    ASSERT_GE(colours.size(), 2u);
    // The face is taken to be the most frequent colour. The lookup by face in the loop always
    // finds an existing key, so it inserts nothing while the map is being iterated.
    std::uint16_t face = colours.begin()->first;
    for (const auto& [colour, count] : colours) {
      if (count > colours[face]) {
        face = colour;
      }
    }
    EXPECT_NE(face, BLACK);
    // The bounds start inverted, so the first pixel that is not face colour sets all four of them.
    int labelLeft = screen.width, labelRight = -1, labelTop = screen.height, labelBottom = -1;
    for (int y = top + 3; y <= bottom - 3; ++y) {
      for (int x = left + 3; x <= right - 3; ++x) {
        if (screen.At(x, y) == face) {
          continue;
        }
        labelLeft = std::min(labelLeft, x);
        labelRight = std::max(labelRight, x);
        labelTop = std::min(labelTop, y);
        labelBottom = std::max(labelBottom, y);
      }
    }
    // The last letter has no blank column after it, hence the - 1. "capture" is 7 * 6 - 1 = 41
    // wide and must start at 0 + (55 - 41) / 2 = 7; "+" is 5 wide and starts at 205 + 5 = 210.
    const int labelWidth = static_cast<int>(std::wcslen(button.label)) * LABEL_ADVANCE - 1;
    EXPECT_EQ(labelRight - labelLeft + 1, labelWidth);
    EXPECT_EQ(labelLeft, button.x + (button.width - labelWidth) / 2);
    // Glyphs such as "-" do not fill the font's height, so the rows are only bounded: at most 7 of
    // them, starting no higher than 2 + (20 - 7) / 2 = 8.
    EXPECT_LE(labelBottom - labelTop + 1, LABEL_HEIGHT);
    EXPECT_GE(labelTop, STRIP_TOP + (STRIP_HEIGHT - LABEL_HEIGHT) / 2);
  }
  // Each button added its frame colour to the set, so a size of one means that all the buttons
  // share it.
  EXPECT_EQ(borders.size(), 1u);
}

TEST_F(WindowPaintTest, AWindowPaintsWhenItComesOnScreenNotBefore) {
  // Style 0 lacks WS_VISIBLE, so the window exists but must leave the screen black until
  // ShowWindow.
  HWND window = CreateWindowWithBrush(L"WHITE", STOCK_WHITE_BRUSH, 0, 10, 20, 30, 40);
  ASSERT_NE(window, nullptr);
  const std::uint64_t version = platform::ScreenVersion();
  ExpectScreen(RECT{0, 0, 0, 0}, WHITE, BLACK);
  ShowWindow(window, SW_SHOW);
  EXPECT_GT(platform::ScreenVersion(), version);
  // Position 10,20 and size 30x40 give the exclusive edges 10 + 30 = 40 and 20 + 40 = 60.
  ExpectScreen(RECT{10, 20, 40, 60}, WHITE, BLACK);
}

// Covers both ways of having no background: a class with the stock null brush and a class with no
// brush at all. Both windows overlap the white one and reach beyond it, so painting in either
// colour would show up inside or outside the white square.
TEST_F(WindowPaintTest, ANullBrushPaintsNothing) {
  ASSERT_NE(CreateWindowWithBrush(L"WHITE", STOCK_WHITE_BRUSH, WS_VISIBLE, 0, 0, 100, 100),
            nullptr);
  ASSERT_NE(CreateWindowWithBrush(L"CLEAR", STOCK_NULL_BRUSH, WS_VISIBLE, 50, 50, 100, 100),
            nullptr);
  windowtest::RegisterTestClass(L"NOBRUSH", nullptr);
  ASSERT_NE(CreateWindowExW(0, L"NOBRUSH", L"w", WS_VISIBLE, 20, 20, 100, 100, nullptr, nullptr,
                            nullptr, nullptr),
            nullptr);
  ExpectScreen(RECT{0, 0, 100, 100}, WHITE, BLACK);
}

TEST_F(WindowPaintTest, ChildrenPaintOnTopClippedToTheirParent) {
  HWND parent = CreateWindowWithBrush(L"WHITE", STOCK_WHITE_BRUSH, WS_VISIBLE, 10, 10, 50, 50);
  ASSERT_NE(parent, nullptr);
  // The child reaches past the parent's right and bottom edges.
  ASSERT_NE(CreateWindowWithBrush(L"GREY", STOCK_GRAY_BRUSH, WS_CHILD | WS_VISIBLE, 30, 30, 100,
                                  100, parent),
            nullptr);
  const auto screen = platform::CaptureScreen();
  // The exact grey is not fixed here: it is sampled at a point inside the child and only has to
  // differ from black and white. All other child pixels must then equal it.
  const std::uint16_t grey = screen.At(45, 45);
  EXPECT_NE(grey, WHITE);
  EXPECT_NE(grey, BLACK);
  for (int y = 0; y < SCREEN_HEIGHT; ++y) {
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
      const bool inParent = x >= 10 && x < 60 && y >= 10 && y < 60;
      // Child coordinates are relative to the parent, so 10 + 30 = 40. No right or bottom limit is
      // needed, because inParent is tested first and cuts the child off at 60.
      const bool inChild = x >= 40 && y >= 40;
      const std::uint16_t expected = !inParent ? BLACK : inChild ? grey : WHITE;
      ASSERT_EQ(screen.At(x, y), expected) << x << "," << y;
    }
  }
}

TEST_F(WindowPaintTest, AHiddenChildPaintsWhenShown) {
  HWND parent = CreateMainWindow();
  HWND child = CreateWindowWithBrush(L"WHITE", STOCK_WHITE_BRUSH, WS_CHILD, 5, 5, 10, 10, parent);
  ASSERT_NE(child, nullptr);
  ExpectScreen(RECT{0, 0, 0, 0}, WHITE, BLACK);
  ShowWindow(child, SW_SHOW);
  ExpectScreen(RECT{5, 5, 15, 15}, WHITE, BLACK);
}

// The child has WS_VISIBLE from the start, yet nothing may appear while its parent is hidden.
// Showing the parent alone must paint both, without a ShowWindow for the child.
TEST_F(WindowPaintTest, ChildrenOfAHiddenParentWaitForIt) {
  HWND parent = CreateMainWindow(0);
  ASSERT_NE(CreateWindowWithBrush(L"WHITE", STOCK_WHITE_BRUSH, WS_CHILD | WS_VISIBLE, 5, 5, 10, 10,
                                  parent),
            nullptr);
  ExpectScreen(RECT{0, 0, 0, 0}, WHITE, BLACK);
  ShowWindow(parent, SW_SHOW);
  ExpectScreen(RECT{5, 5, 15, 15}, WHITE, BLACK);
}

class MessageBoxTest : public windowtest::WindowTest {};

TEST_F(MessageBoxTest, WithoutADisplayABoxIsOneLineOnStandardError) {
  testing::internal::CaptureStderr();
  const int chosen = MessageBoxW(nullptr, L"Could not load camera driver", L"ERROR", MB_OK);
  // A null caption must come out as "Error", and the text must be written as UTF-8.
  const int second = MessageBoxW(nullptr, L"Gr\u00fc\u00dfe \u20ac", nullptr, MB_OK);
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(chosen, IDOK);
  EXPECT_EQ(second, IDOK);
  // The literal is split after \x9f because the following "e" would otherwise be read as another
  // hex digit of the escape.
  EXPECT_EQ(written,
            "ERROR: Could not load camera driver\nError: Gr\xc3\xbc\xc3\x9f"
            "e \xe2\x82\xac\n");
  const auto log = platform::MessageBoxLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].owner, nullptr);
  EXPECT_EQ(log[0].text, L"Could not load camera driver");
  EXPECT_EQ(log[0].caption, L"ERROR");
  EXPECT_EQ(log[0].type, MB_OK);
  EXPECT_EQ(log[1].caption, L"Error");
}

namespace shown {
// Show is a plain function with no object to keep state in, so it records here; a test has to
// clear the list before using it.
std::vector<std::wstring> boxes;
int Show(const wchar_t* text, const wchar_t* caption, UINT) {
  boxes.push_back(std::wstring(caption) + L"|" + text);
  return IDOK;
}
}  // namespace shown

TEST_F(MessageBoxTest, TheDisplayShowsTheBoxWhenOneIsSet) {
  shown::boxes.clear();
  const platform::DisplayBackend display{"boxes", nullptr, nullptr, nullptr, shown::Show};
  platform::SetDisplay(&display);
  HWND owner = CreateMainWindow();
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxW(owner, L"text", L"caption", MB_OK), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(shown::boxes, std::vector<std::wstring>{L"caption|text"});
  // The log has its entry even when a display handles the box, and it keeps the owner, which Show
  // is not given.
  ASSERT_EQ(platform::MessageBoxLog().size(), 1u);
  EXPECT_EQ(platform::MessageBoxLog()[0].owner, owner);
}

TEST_F(MessageBoxTest, ResetClearsTheLog) {
  // The capture only keeps the box's line out of the test output; the text is dropped.
  testing::internal::CaptureStderr();
  MessageBoxW(nullptr, L"a", L"b", MB_OK);
  testing::internal::GetCapturedStderr();
  platform::ResetPlatform();
  EXPECT_TRUE(platform::MessageBoxLog().empty());
}

}  // namespace
