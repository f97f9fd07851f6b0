// The control strip's buttons, and every button and key action against the
// exact requests it sends and the program state it leaves.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tool_fixture.h>

namespace tooltest {
namespace {

// Each test starts the tool through the shared fixture, drives it with clicks and keys, and
// compares what it did with tables of literal values. The main test runs one action per table row:
// it presets the program state, starts a worker if the row wants one, posts the action, waits for
// it, and then checks requests, state, threads, debug lines and the fill counter. Requests are
// turned into a comparable form first, so a whole sequence is checked at once, order included. The
// last test instead samples the state from inside the camera as each request arrives. State must
// be preset before the tool starts, and a quitting action is joined rather than closed.
class ControlStripTest : public ToolTest {};

TEST_F(ControlStripTest, EightButtonsInTableOrderOnTheMainWindow) {
  ASSERT_TRUE(StartTool());
  struct Expected {
    const wchar_t* label;
    int id;
    int x;
    int width;
  };
  const Expected expected[] = {
      {L"capture", 1, 0, 55}, {L"stop", 2, 60, 40}, {L"shot", 3, 105, 40}, {L"Quit", 4, 150, 40},
      {L"+", 5, 205, 15},     {L"-", 6, 220, 15},   {L"RGB", 7, 250, 50},  {L"YUV", 8, 300, 50},
  };
  HWND main = platform::GetMainWindow();
  std::vector<platform::WindowInfo> buttons;
  // Only direct children of the main window are kept, in the order the listing gives them. The
  // checks below go by index, so that order is part of what is tested.
  for (const platform::WindowInfo& window : platform::ListWindows()) {
    if (window.parent == main) {
      buttons.push_back(window);
    }
  }
  // This has to stop the test on a mismatch, because a longer list would make the loop index past
  // the end of the expected table.
  ASSERT_EQ(buttons.size(), std::size(expected));
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(buttons[i].className, L"BUTTON");
    EXPECT_EQ(buttons[i].text, expected[i].label);
    EXPECT_EQ(buttons[i].id, expected[i].id);
    EXPECT_EQ(buttons[i].style, WS_CHILD | WS_VISIBLE);
    EXPECT_EQ(buttons[i].exStyle, 0u);
    EXPECT_TRUE(buttons[i].visible);
    EXPECT_EQ(buttons[i].rect.left, expected[i].x);
    EXPECT_EQ(buttons[i].rect.top, 2);
    // The right edge is left plus width: "stop" runs from 60 to 100, which leaves a gap of 5
    // before "shot" at 105.
    EXPECT_EQ(buttons[i].rect.right, expected[i].x + expected[i].width);
    EXPECT_EQ(buttons[i].rect.bottom, 22);
  }
  ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));
}

TEST_F(ControlStripTest, EveryKeyFirstWritesItsCodeInLowerCaseHex) {
  // 0x0D is expected as "0xd", so the code is not padded to two digits, and 0xBF and 0xDD pin the
  // lower-case letters.
  const struct {
    UINT key;
    const char* line;
  } cases[] = {
      {0x41, "Pressed key 0x41\r\n"},     {VK_OEM_2, "Pressed key 0xbf\r\n"},
      {VK_OEM_6, "Pressed key 0xdd\r\n"}, {0x0D, "Pressed key 0xd\r\n"},
      {'S', "Pressed key 0x53\r\n"},
  };
  ASSERT_TRUE(StartTool());
  for (const auto& each : cases) {
    SCOPED_TRACE(each.line);
    // Without this, lines from start-up or from the previous key would still be in the list, which
    // must hold exactly one line.
    debug.Clear();
    ASSERT_TRUE(PressKey(each.key));
    EXPECT_EQ(debug.Lines(), std::vector<std::string>{each.line});
  }
  ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));
}

// One request as the test expects it: the control code, the property record
// as four words (empty when there is no input) and the output size.
struct Sent {
  DWORD code;
  std::vector<std::uint32_t> record;
  DWORD outputSize;
  bool operator==(const Sent&) const = default;
};

// The numbers are literals, so a changed constant in the tool shows up as a mismatch.
// SetProperty(1, 640, 480) gives the record {16, 1, 640, 480} and expects no output.
Sent SetProperty(std::uint32_t property, std::uint32_t value1, std::uint32_t value2) {
  return {0xB0022400u, {16, property, value1, value2}, 0};
}
Sent Apply() { return {0xB0022004u, {}, 0}; }
// A frame takes two bytes per pixel, so a 320x240 read must offer 153600 bytes of output.
Sent Read(std::uint32_t width, std::uint32_t height) {
  return {0xB002202Cu, {}, width * height * 2};
}
// What a size step sends: the new size, then the apply request.
std::vector<Sent> Resize(std::uint32_t width, std::uint32_t height) {
  return {SetProperty(1, width, height), Apply()};
}
// What a format switch sends: the format property alone.
std::vector<Sent> Reformat(std::uint32_t code) { return {SetProperty(4, code, 0)}; }

// Empty input passes the size test and skips the loop, giving the empty record that Apply and Read
// expect. Input that doesn't divide into words is kept as one element per byte, so an 18-byte
// record becomes 18 elements and fails the comparison instead of losing its tail.
Sent AsSent(const CameraRequest& request) {
  Sent sent{request.code, {}, request.outputSize};
  if (request.input.size() % 4 == 0) {
    for (std::size_t i = 0; i < request.input.size(); i += 4) {
      std::uint32_t word;
      // Copying the bytes avoids reading a word through a pointer that may not be aligned for it.
      std::memcpy(&word, request.input.data() + i, 4);
      sent.record.push_back(word);
    }
  } else {
    sent.record.assign(request.input.begin(), request.input.end());
  }
  return sent;
}

// The test framework uses this to print a failed comparison. Sizes come out in hexadecimal too, so
// a width of 640 reads 0x280, and the stream is set back to decimal because the base otherwise
// sticks.
std::ostream& operator<<(std::ostream& out, const Sent& sent) {
  out << std::hex << "{0x" << sent.code << " [";
  for (std::uint32_t word : sent.record) {
    out << " 0x" << word;
  }
  return out << " ] out 0x" << sent.outputSize << "}" << std::dec;
}

// A click on a button, a key, or a button's command as a control sends it
// with a notification code in wParam's high word.
enum class Via { Button, Key, NotifiedCommand };

// A notification code other than a click's (0), as a control may send one.
constexpr WPARAM NOTIFICATION_CODE = 5;

// Waiting is left to the caller, since the right wait depends on the action: joining the UI thread
// after a quit, or waiting for the input to be handled otherwise.
bool PostAction(Via via, int code) {
  switch (via) {
    case Via::Button:
      return PostClick(code);
    case Via::Key:
      return PostKeyPress(static_cast<UINT>(code));
    case Via::NotifiedCommand:
      // The notification code fills the high word and the command the low one, so command 6 is
      // posted as 0x50006.
      return PostMessageW(platform::GetMainWindow(), WM_COMMAND,
                          (NOTIFICATION_CODE << 16) | static_cast<WPARAM>(code), 0) != FALSE;
  }
  return false;
}

constexpr DWORD YUV = 0x422;
constexpr DWORD RGB = 0x555;

// The rows at start and end index ROWS, so they must lie between 0 and 6. The worker's own
// requests don't belong in the sent list.
struct ActionCase {
  const char* name;
  Via via;
  int code;  // button identifier or virtual-key code
  std::uint32_t startRow;
  DWORD startFormat;
  bool startCapturing;     // a worker runs when the action comes
  std::vector<Sent> sent;  // on the UI thread, in order
  std::uint32_t endRow;
  DWORD endFormat;
  int endCapturing;
  bool quits;
  int unfilledReads;  // reads on the UI thread without a fill before them
};

struct Row {
  std::int32_t width;
  std::int32_t height;
};
// The tool's size index is expected to match the position here, from smallest to largest: a step
// down from 6 lands on 5, 640x480.
constexpr Row ROWS[] = {{88, 72},   {160, 120}, {176, 144},  {320, 240},
                        {352, 288}, {640, 480}, {1280, 1024}};

// Some differences between rows are deliberate. Size steps do nothing while a worker runs, but
// format switches go through. The + button reaches row 6, while the ] key stops at 5. Both the
// shot button and P end a running capture, but only the shot leaves the format at YUV.
std::vector<ActionCase> ActionCases() {
  const Via B = Via::Button;
  const Via K = Via::Key;
  const Via N = Via::NotifiedCommand;
  return {
      // name, via, code; at the start: row, format, capturing; what is sent;
      // at the end: row, format, capturing; whether it quits; unfilled reads
      {"- from 6", B, IDC_MINUS, 6, YUV, false, Resize(640, 480), 5, YUV, 0, false, 0},
      {"/ from 6", K, VK_OEM_2, 6, YUV, false, Resize(640, 480), 5, YUV, 0, false, 0},
      {"- from 1", B, IDC_MINUS, 1, YUV, false, Resize(88, 72), 0, YUV, 0, false, 0},
      {"- at 0", B, IDC_MINUS, 0, YUV, false, {}, 0, YUV, 0, false, 0},
      {"/ at 0", K, VK_OEM_2, 0, YUV, false, {}, 0, YUV, 0, false, 0},
      {"+ from 5", B, IDC_PLUS, 5, YUV, false, Resize(1280, 1024), 6, YUV, 0, false, 0},
      {"+ from 0", B, IDC_PLUS, 0, YUV, false, Resize(160, 120), 1, YUV, 0, false, 0},
      {"+ at 6", B, IDC_PLUS, 6, YUV, false, {}, 6, YUV, 0, false, 0},
      {"] from 4", K, VK_OEM_6, 4, YUV, false, Resize(640, 480), 5, YUV, 0, false, 0},
      {"] at 5", K, VK_OEM_6, 5, YUV, false, {}, 5, YUV, 0, false, 0},
      {"] at 6", K, VK_OEM_6, 6, YUV, false, {}, 6, YUV, 0, false, 0},
      {"- while capturing", B, IDC_MINUS, 6, YUV, true, {}, 6, YUV, 1, false, 0},
      {"/ while capturing", K, VK_OEM_2, 3, YUV, true, {}, 3, YUV, 1, false, 0},
      {"+ while capturing", B, IDC_PLUS, 5, YUV, true, {}, 5, YUV, 1, false, 0},
      {"] while capturing", K, VK_OEM_6, 4, YUV, true, {}, 4, YUV, 1, false, 0},
      {"RGB", B, IDC_RGB, 6, YUV, false, Reformat(0x555), 6, RGB, 0, false, 0},
      {"RGB while capturing", B, IDC_RGB, 2, YUV, true, Reformat(0x555), 2, RGB, 1, false, 0},
      {"YUV from RGB", B, IDC_YUV, 6, RGB, false, Reformat(0x422), 6, YUV, 0, false, 0},
      {"YUV while capturing", B, IDC_YUV, 1, RGB, true, Reformat(0x422), 1, YUV, 1, false, 0},
      {"capture", B, IDC_CAPTURE, 6, YUV, false, {}, 6, YUV, 1, false, 0},
      {"C", K, 'C', 0, YUV, false, {}, 0, YUV, 1, false, 0},
      {"capture while capturing", B, IDC_CAPTURE, 1, YUV, true, {}, 1, YUV, 1, false, 0},
      {"C while capturing", K, 'C', 6, YUV, true, {}, 6, YUV, 1, false, 0},
      {"stop", B, IDC_STOP, 6, YUV, false, {}, 6, YUV, 0, false, 0},
      {"stop while capturing", B, IDC_STOP, 6, YUV, true, {}, 6, YUV, 0, false, 0},
      {"S", K, 'S', 6, YUV, false, {}, 6, YUV, 0, false, 0},
      {"S while capturing", K, 'S', 0, YUV, true, {}, 0, YUV, 0, false, 0},
      {"shot", B, IDC_SHOT, 3, YUV, false, {Read(320, 240)}, 3, YUV, 0, false, 1},
      {"shot in RGB", B, IDC_SHOT, 6, RGB, false, {Read(1280, 1024)}, 6, YUV, 0, false, 1},
      {"shot while capturing", B, IDC_SHOT, 1, RGB, true, {Read(160, 120)}, 1, YUV, 0, false, 1},
      {"P", K, 'P', 0, YUV, false, {Read(88, 72)}, 0, YUV, 0, false, 0},
      {"P in RGB", K, 'P', 4, RGB, false, {Read(352, 288)}, 4, RGB, 0, false, 0},
      {"P while capturing", K, 'P', 6, YUV, true, {Read(1280, 1024)}, 6, YUV, 0, false, 0},
      {"Quit", B, IDC_QUIT, 6, YUV, false, {}, 6, YUV, 0, true, 0},
      {"Quit while capturing", B, IDC_QUIT, 6, YUV, true, {}, 6, YUV, 0, true, 0},
      {"Q", K, 'Q', 6, YUV, false, {}, 6, YUV, 0, true, 0},
      {"Q while capturing", K, 'Q', 2, YUV, true, {}, 2, YUV, 0, true, 0},
      {"A", K, 'A', 6, YUV, false, {}, 6, YUV, 0, false, 0},
      {"A while capturing", K, 'A', 6, YUV, true, {}, 6, YUV, 1, false, 0},
      // The command is the low word alone, whatever the high word carries.
      {"- notified", N, IDC_MINUS, 6, YUV, false, Resize(640, 480), 5, YUV, 0, false, 0},
      {"+ notified", N, IDC_PLUS, 0, YUV, false, Resize(160, 120), 1, YUV, 0, false, 0},
      {"RGB notified", N, IDC_RGB, 6, YUV, false, Reformat(0x555), 6, RGB, 0, false, 0},
      {"YUV notified", N, IDC_YUV, 6, RGB, false, Reformat(0x422), 6, YUV, 0, false, 0},
      {"capture notified", N, IDC_CAPTURE, 6, YUV, false, {}, 6, YUV, 1, false, 0},
      {"stop notified while capturing", N, IDC_STOP, 6, YUV, true, {}, 6, YUV, 0, false, 0},
      {"shot notified", N, IDC_SHOT, 3, RGB, false, {Read(320, 240)}, 3, YUV, 0, false, 1},
      {"Quit notified", N, IDC_QUIT, 6, YUV, false, {}, 6, YUV, 0, true, 0},
      {"no command notified", N, 0x63, 6, YUV, false, {}, 6, YUV, 0, false, 0},
  };
}

TEST_F(ControlStripTest, EachActionSendsExactlyItsRequestsAndLeavesItsState) {
  // The counter is atomic because the tool raises it from its own thread while the test reads it.
  std::atomic<int> threadsCreated{0};
  for (const ActionCase& each : ActionCases()) {
    SCOPED_TRACE(each.name);
    ResetAll();
    threadsCreated.store(0);
    // The fault hook serves purely as a counter here: returning false lets the thread start go
    // ahead.
    platform::SetFault(platform::Fault::CreateThread, [&] {
      threadsCreated.fetch_add(1);
      return false;
    });
    // Index, width and height are separate fields, so all three must be set from the same row for
    // the start to be consistent.
    appState.resolutionIndex = each.startRow;
    appState.width.store(ROWS[each.startRow].width);
    appState.height.store(ROWS[each.startRow].height);
    appState.displayFormat.store(each.startFormat);
    ASSERT_TRUE(StartTool());
    if (each.startCapturing) {
      ASSERT_TRUE(PressKey('C'));
      // Waiting for a first read makes sure the worker is really capturing before the action is
      // posted.
      ASSERT_TRUE(camera.WaitForReads(1, WAIT_BOUND_MS));
    }
    // The baseline is taken after the setup, so a worker started there isn't charged to the
    // action. Clearing the debug lines likewise drops the setup's C key.
    const int threadsBefore = threadsCreated.load();
    debug.Clear();

    ASSERT_TRUE(PostAction(each.via, each.code));
    if (each.quits) {
      ASSERT_EQ(ui.Join(), std::optional<int>(0));
    } else {
      ASSERT_TRUE(WaitForInputHandled());
    }

    std::vector<Sent> sent;
    // Only UI-thread requests are compared, because the number of reads a worker makes depends on
    // timing.
    for (const CameraRequest& request : UiRequests()) {
      sent.push_back(AsSent(request));
    }
    EXPECT_EQ(sent, each.sent);
    EXPECT_EQ(appState.resolutionIndex, each.endRow);
    EXPECT_EQ(appState.width.load(), ROWS[each.endRow].width);
    EXPECT_EQ(appState.height.load(), ROWS[each.endRow].height);
    EXPECT_EQ(appState.displayFormat.load(), each.endFormat);
    EXPECT_EQ(appState.capturing.load(), each.endCapturing);

    // "capture" from idle must create one thread, while "capture while capturing" ends in the same
    // state and must create none.
    const bool starts = !each.startCapturing && each.endCapturing == 1;
    EXPECT_EQ(threadsCreated.load() - threadsBefore, starts ? 1 : 0);
    if (starts) {
      // A created thread alone proves little, so the new worker must also reach the camera.
      EXPECT_TRUE(camera.WaitForReads(1, WAIT_BOUND_MS));
    }

    const std::vector<std::string> lines = debug.Lines();
    if (each.via == Via::Key) {
      char expected[32];
      std::snprintf(expected, sizeof expected, "Pressed key 0x%x\r\n", each.code);
      ASSERT_FALSE(lines.empty());
      // Only the first line is fixed, as the action may write more after it.
      EXPECT_EQ(lines.front(), expected);
    } else {
      for (const std::string& line : lines) {
        // Searching backwards from position 0 can match only at the start of the line, so this
        // checks that a button or command writes no key line.
        EXPECT_EQ(line.rfind("Pressed key", 0), std::string::npos) << line;
      }
    }

    if (!each.quits) {
      ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));
    }
    // Every filled capture raised the counter once; the shot did not.
    const std::size_t reads = camera.ReadCount();
    // Each filled read adds 10. With four reads, one of them a shot, the counter must be 30; a
    // single P gives 10.
    EXPECT_EQ(appState.fillValue.load(),
              10 * static_cast<std::int32_t>(reads - static_cast<std::size_t>(each.unfilledReads)));
    platform::LiveObjectCounts counts = platform::GetLiveObjectCounts();
    counts.windows = 0;  // left by a quit, which ends the loop only
    EXPECT_EQ(counts, platform::LiveObjectCounts{});
  }
}

// What the program state holds at the moment a request reaches the driver.
struct StateAtRequest {
  DWORD code;
  DWORD format;
  std::int32_t width;
  std::int32_t height;
  bool operator==(const StateAtRequest&) const = default;
};

std::ostream& operator<<(std::ostream& out, const StateAtRequest& seen) {
  return out << std::hex << "{0x" << seen.code << " format 0x" << seen.format << std::dec << " "
             << seen.width << "x" << seen.height << "}";
}

TEST_F(ControlStripTest, EachSettingIsInTheProgramStateBeforeItsRequestReachesTheDriver) {
  const struct {
    const char* name;
    int command;
    std::uint32_t startRow;
    DWORD startFormat;
    std::vector<StateAtRequest> seen;
  } cases[] = {
      {"RGB", IDC_RGB, 6, YUV, {{0xB0022400u, RGB, 1280, 1024}}},
      {"YUV", IDC_YUV, 2, RGB, {{0xB0022400u, YUV, 176, 144}}},
      {"-", IDC_MINUS, 6, YUV, {{0xB0022400u, YUV, 640, 480}, {0xB0022004u, YUV, 640, 480}}},
      {"+", IDC_PLUS, 0, RGB, {{0xB0022400u, RGB, 160, 120}, {0xB0022004u, RGB, 160, 120}}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    ResetAll();
    appState.resolutionIndex = each.startRow;
    appState.width.store(ROWS[each.startRow].width);
    appState.height.store(ROWS[each.startRow].height);
    appState.displayFormat.store(each.startFormat);
    std::mutex mutex;
    std::vector<StateAtRequest> seen;
    // The observer goes in before the tool starts and stays until it has closed, so a stray
    // request at either end would also show up in the list.
    camera.SetArrivalObserver([&](DWORD code) {
      // The state has to be sampled inside the callback: read after the click, it would look the
      // same whether it was set before or after the request. For "-" from row 6, both requests
      // must already find 640x480.
      const StateAtRequest state{code, appState.displayFormat.load(), appState.width.load(),
                                 appState.height.load()};
      std::lock_guard lock(mutex);
      seen.push_back(state);
    });
    ASSERT_TRUE(StartTool());
    ASSERT_TRUE(Click(each.command));
    ASSERT_EQ(CloseAndJoin(), std::optional<int>(0));
    // The observer refers to the mutex and list of this pass, so it is removed before they go out
    // of scope.
    camera.SetArrivalObserver({});
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, each.seen);
  }
}

}  // namespace
}  // namespace tooltest
