// The script runner against a recording main window on a UI thread of its
// own: each input command has been handled when it returns, failures name
// their line, waits are bounded, and the program's end stops the script.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <platform.h>
#include <platform_seams.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <camera_core/camera_core.h>
#include <camera_core/camera_figures.h>
#include <camera_core/frame_accounting.h>

#include "process/program_end.h"
#include "program_runner.h"
#include "script/script_runner.h"
#include "script/script_source.h"

namespace {

using launcher::ProgramEnd;
using launcher::RunScript;
using launcher::ScriptLimits;
using launcher::ScriptOutcome;
using launcher::ScriptSource;

// Runs whole scripts through RunScript while a small program with a real message loop lives on a
// second thread. Its window procedure notes the input it receives in a list behind a mutex, and
// the tests compare that list with the script once RunScript has returned. The program and the
// runner share one ProgramEnd, announced when the message loop is over, and the tests that end the
// program early rely on it. Frames come from camera reads made on further threads. The last part
// feeds ScriptSource directly from pipes and a device, to test how it splits lines, its length
// limit and its answer to a stop request.
constexpr int SCREEN_WIDTH = 320;
constexpr int SCREEN_HEIGHT = 240;
constexpr LPCWSTR RUNNER_TEST_CLASS = L"RUNNERTESTCLASS";
// Bound of every wait of the test itself; reaching it is a failure.
constexpr auto TEST_BOUND = std::chrono::seconds(20);

struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Seen&) const = default;
};

// The window procedure writes the list on the UI thread and the tests read it on theirs. Both are
// globals because a window procedure has no parameter for a test's own data.
std::mutex seenMutex;
std::vector<Seen> seenMessages;

// Notes the message first and then passes it on. The default handling of WM_CLOSE destroys the
// window, which brings WM_DESTROY, and the quit message posted there ends the loop in
// StartProgram.
LRESULT RecordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_LBUTTONDOWN ||
      message == WM_LBUTTONUP || message == WM_CLOSE) {
    std::lock_guard lock(seenMutex);
    seenMessages.push_back({message, wParam, lParam});
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
  }
  if (message == WM_KEYDOWN && wParam == 'Q') {
    // A UI thread slower than the runner's wait slices, ending the program
    // as the viewer's Q does. Models slowness; nothing waits on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    PostQuitMessage(0);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Returns a copy, so the caller can walk it without the lock while the UI thread goes on adding.
std::vector<Seen> SeenSoFar() {
  std::lock_guard lock(seenMutex);
  return seenMessages;
}

// x goes in the low 16 bits and y above them: (30, 40) is 0x0028001E. Both must be non-negative
// and fit their half.
LPARAM PointParameter(int x, int y) { return static_cast<LPARAM>((y << 16) | x); }

// A 16x16 picture blitted into the main window, counted as a presented frame.
void PresentOneFrame(HWND window) {
  BITMAPINFO info{};
  // The negative height makes the rows run from top to bottom. At 16 bits a pixel, BI_RGB means
  // 5-5-5.
  info.bmiHeader =
      BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 16, -16, 1, 16, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  HDC dc = GetDC(window);
  BitBlt(dc, 0, 25, 16, 16, memory, 0, 0, SRCCOPY);
  ReleaseDC(window, dc);
  // The bitmap has to be out of the memory context before it is deleted, so the earlier object is
  // selected back first.
  SelectObject(memory, previous);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

// One camera read as the tool makes it: the read, counted by the camera
// core (a frame, or nothing), then its picture.
void ReadAndPresent(HWND window, bool delivered) {
  // 512 bytes, two for each of the 16x16 pixels, made once and shared by all reads.
  static const std::vector<std::uint8_t> frame(16 * 16 * 2);
  camera_core::NoteReadBegins();
  // A length of 0 is a read that brought nothing. Its picture is still drawn below, which lets the
  // tests tell frames from pictures.
  camera_core::NoteFrameRead(16, 16, CAMERA_FORMAT_YUV, frame.data(), delivered ? frame.size() : 0,
                             camera_core::FrameStamp{});
  PresentOneFrame(window);
}

class ScriptRunner : public testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    // The figures are counted outside the fixture, so an earlier test's reads would otherwise
    // still be in them.
    ResetCameraFigures();
    platform::CreateScreen(SCREEN_WIDTH, SCREEN_HEIGHT);
    {
      std::lock_guard lock(seenMutex);
      seenMessages.clear();
    }
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = RecordingProcedure;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = RUNNER_TEST_CLASS;
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    folder_ = std::filesystem::path(testing::TempDir()) /
              ("script_runner_" +
               std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    limits_.screenWidth = SCREEN_WIDTH;
    limits_.screenHeight = SCREEN_HEIGHT;
  }

  void TearDown() override {
    // Some tests have already joined the thread themselves. Otherwise it must be joined here: it
    // uses the fixture's members, and destroying a thread that is still joinable terminates the
    // process.
    if (ui_.joinable()) {
      if (platform::GetMainWindow()) {
        // Without a request to close, the loop would go on waiting for messages and the join below
        // would not return.
        platform::PostCloseRequest();
      }
      ui_.join();
    }
    if (fd_ >= 0) {
      ::close(fd_);
    }
    std::filesystem::remove_all(folder_);
    platform::ResetPlatform();
  }

  // The program: a main window and its message loop on a thread of its own;
  // its end is announced as the launcher announces WinMain's return.
  void StartProgram() {
    // The window is created on the thread that runs the loop, because a window's messages go to
    // the thread that created it.
    ui_ = std::thread([this] {
      HWND window = CreateWindowExW(0, RUNNER_TEST_CLASS, L"CSI_APP", WS_VISIBLE, CW_USEDEFAULT,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                    nullptr, nullptr);
      mainWindow_.store(window);
      MSG message{};
      // GetMessageW gives 0 for the quit message and -1 for an error, so > 0 leaves the loop on
      // both. If the window could not be created, the loop is skipped and the end is announced at
      // once.
      while (window && GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
      }
      end_.Announce();
    });
  }

  // Puts the text in a file and opens it as a new source, closing the descriptor of the script
  // before it. The returned reference holds only until the next call, which replaces the source.
  ScriptSource& SourceOf(const std::string& text) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    const std::string path = (folder_ / "script").string();
    // The temporary stream closes here, so the whole script is in the file before it is opened for
    // reading.
    std::ofstream(path) << text;
    fd_ = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd_, 0);
    source_.emplace(fd_);
    return *source_;
  }

  ScriptOutcome Run(const std::string& text) { return RunScript(SourceOf(text), limits_, end_); }

  std::filesystem::path folder_;
  ScriptLimits limits_;
  ProgramEnd end_;
  std::thread ui_;
  std::atomic<HWND> mainWindow_{nullptr};
  int fd_ = -1;
  std::optional<ScriptSource> source_;
};

TEST_F(ScriptRunner, InputHasBeenHandledWhenEachCommandReturns) {
  StartProgram();
  // The comment and the blank line give no input: two keys and one click make six messages.
  const ScriptOutcome outcome = Run("# input\nkey C\n\nclick 30 40\nkey 0xBF\n");
  ASSERT_FALSE(outcome.failed) << outcome.message;
  // Read at once: nothing may still be on its way.
  const std::vector<Seen> expected = {
      {WM_KEYDOWN, 'C', 0x00000001},
      {WM_KEYUP, 'C', static_cast<LPARAM>(0xC0000001)},
      {WM_LBUTTONDOWN, 0x0001, PointParameter(30, 40)},
      {WM_LBUTTONUP, 0, PointParameter(30, 40)},
      {WM_KEYDOWN, 0xBF, 0x00000001},
      {WM_KEYUP, 0xBF, static_cast<LPARAM>(0xC0000001)},
  };
  const std::vector<Seen> seen = SeenSoFar();
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].message, expected[i].message) << i;
    EXPECT_EQ(seen[i].wParam, expected[i].wParam) << i;
    // For the buttons lParam holds the position, so it is compared. For keys the message and the
    // key code are enough.
    if (seen[i].message == WM_LBUTTONDOWN || seen[i].message == WM_LBUTTONUP) {
      EXPECT_EQ(seen[i].lParam, expected[i].lParam) << i;
    }
  }
}

TEST_F(ScriptRunner, CloseIsWmCloseAndEndsTheProgram) {
  StartProgram();
  const ScriptOutcome outcome = Run("close\n");
  EXPECT_FALSE(outcome.failed) << outcome.message;
  // After the join the loop is over and the end has been announced, so both can be read without
  // waiting.
  ui_.join();
  const std::vector<Seen> seen = SeenSoFar();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].message, WM_CLOSE);
  EXPECT_TRUE(end_.HasEnded());
}

TEST_F(ScriptRunner, AKeyThatEndsTheProgramAfterASlowHandlingCountsAsHandled) {
  StartProgram();
  // The procedure sleeps 200 ms on this key and then ends the loop. The runner has to sit out the
  // delay and take the program's end as the key having been handled.
  const ScriptOutcome outcome = Run("key Q\n");
  EXPECT_FALSE(outcome.failed) << outcome.message;
  ui_.join();
  EXPECT_TRUE(end_.HasEnded());
  const ScriptOutcome after = Run("key A\n");
  EXPECT_FALSE(after.complete);
  EXPECT_EQ(after.message, "script:1: the program has already ended");
}

TEST_F(ScriptRunner, FramesWaitsForThatManyMorePictures) {
  StartProgram();
  std::atomic<bool> stop{false};
  // The camera thread draws into the window, so the window must exist first.
  ASSERT_TRUE(tooltest::WaitUntil([&] { return mainWindow_.load() != nullptr; }));
  // Every other read delivers nothing: its picture is no frame.
  std::thread camera([&] {
    for (int read = 0; !stop.load(); ++read) {
      ReadAndPresent(mainWindow_.load(), read % 2 == 0);
    }
  });
  const std::uint64_t before = ReadCameraFigures().delivered;
  const ScriptOutcome outcome = Run("frames 3\nframes 2\n");
  const std::uint64_t after = ReadCameraFigures().delivered;
  stop.store(true);
  camera.join();
  EXPECT_FALSE(outcome.failed) << outcome.message;
  // At least 3 + 2 frames. The camera keeps reading between the commands and after them, so there
  // may be more.
  EXPECT_GE(after - before, 5u);
}

TEST_F(ScriptRunner, PicturesOfEmptyReadsAreNoFrames) {
  // Shortened so the test soon gives up waiting; the message shows it as 0.2 s.
  limits_.framesStallMs = 200;
  StartProgram();
  std::atomic<bool> stop{false};
  ASSERT_TRUE(tooltest::WaitUntil([&] { return mainWindow_.load() != nullptr; }));
  std::thread camera([&] {
    while (!stop.load()) {
      ReadAndPresent(mainWindow_.load(), false);
    }
  });
  const ScriptOutcome outcome = Run("frames 4\n");
  stop.store(true);
  camera.join();
  EXPECT_TRUE(outcome.failed);
  // Only the text up to the bracket is fixed, as the number of empty reads depends on timing. The
  // next check asks only that it is not 0.
  EXPECT_EQ(outcome.message.rfind("script:1: frames 4: 0 of 4 frames delivered in 0.2 s (", 0), 0u)
      << outcome.message;
  EXPECT_EQ(outcome.message.find("(0 empty"), std::string::npos) << outcome.message;
}

TEST_F(ScriptRunner, FramesThatNeverComeFailWithHowManyCame) {
  limits_.framesStallMs = 200;
  StartProgram();
  const ScriptOutcome outcome = Run("key A\nframes 5\nkey B\n");
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.message,
            "script:2: frames 5: 0 of 5 frames delivered in 0.2 s (0 empty reads)");
  EXPECT_EQ(SeenSoFar().size(), 2u);  // key A only: the script stopped there
}

TEST_F(ScriptRunner, ABadLineStopsTheScriptWithItsNumber) {
  struct Row {
    std::string script;
    std::string message;
  };
  const std::string unwritable = (folder_ / "missing" / "shot.png").string();
  const Row rows[] = {
      {"key C\n# fine\nbogus 1\nkey D\n", "script:3: unknown command 'bogus'"},
      {"click 320 0\n", "script:1: click: X must be 0..319, got '320'"},
      {"\n\nscreenshot " + unwritable + "\n",
       "script:3: screenshot: cannot write " + unwritable + ": "},
      {"key C\nkey", "script:2: key: missing argument"},
  };
  StartProgram();
  for (const Row& row : rows) {
    const ScriptOutcome outcome = Run(row.script);
    EXPECT_TRUE(outcome.failed) << row.script;
    // Compared as a prefix, because the reason may go on, for example with the system's own words
    // after the path.
    EXPECT_EQ(outcome.message.rfind(row.message, 0), 0u) << outcome.message;
  }
  // The only D key stands after a bad line, so seeing it would mean the script had gone on.
  for (const Seen& seen : SeenSoFar()) {
    EXPECT_NE(seen.wParam, static_cast<WPARAM>('D'));
  }
}

// The probe itself runs against a window under X (tests/e2e); here, how the
// runner hands it the count and reports it.
TEST_F(ScriptRunner, LatencyProbeRunsWhereThereIsAWindowAndItsFailureStopsTheScript) {
  StartProgram();
  // No probe is set in the limits yet, which is how the runner learns that there is no window to
  // flash.
  ScriptOutcome outcome = Run("latency-probe 5\n");
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.message,
            "script:1: latency-probe: needs the sdl display; headless has no window to flash");
  int asked = 0;
  // Notes the count it is given and fails, to show that the 7 in the script reaches it and that
  // its error comes back with the line number in front.
  limits_.latencyProbe = [&asked](int flashes, const ProgramEnd&, std::string* line,
                                  std::string* error) {
    asked = flashes;
    line->clear();
    *error = "latency-probe: the camera saw no flash: is it pointed at the window?";
    return false;
  };
  outcome = Run("key C\nlatency-probe 7\nkey D\n");
  EXPECT_EQ(asked, 7);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.message,
            "script:2: latency-probe: the camera saw no flash: is it pointed at the window?");
  for (const Seen& seen : SeenSoFar()) {
    EXPECT_NE(seen.wParam, static_cast<WPARAM>('D'));
  }
}

TEST_F(ScriptRunner, ScreenshotWritesTheScreen) {
  StartProgram();
  const std::string path = (folder_ / "shot.png").string();
  const ScriptOutcome outcome = Run("screenshot " + path + "\n");
  EXPECT_FALSE(outcome.failed) << outcome.message;
  EXPECT_GT(std::filesystem::file_size(path), 0u);
}

TEST_F(ScriptRunner, IsIncompleteWhenTheProgramEndsBeforeItsWindow) {
  end_.Announce();  // WinMain returned without a window: a start-up failure
  const ScriptOutcome outcome = Run("# nothing yet\nkey C\nclose\n");
  EXPECT_FALSE(outcome.failed) << outcome.message;
  EXPECT_FALSE(outcome.complete);
  EXPECT_EQ(outcome.message, "script:2: the program has already ended");
  EXPECT_TRUE(SeenSoFar().empty());
  // A script without a command has nothing left to run.
  EXPECT_TRUE(Run("# only a comment\n\n").complete);
}

TEST_F(ScriptRunner, FailsWhenTheWindowNeverAppears) {
  limits_.windowWaitMs = 100;
  // No program was started and no end announced, so only the time limit can finish this wait.
  const ScriptOutcome outcome = Run("key C\n");
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.message, "script: the main window did not appear within 0.1 s");
}

TEST_F(ScriptRunner, InputAfterTheProgramHasEndedFails) {
  StartProgram();
  const ScriptOutcome outcome = Run("close\nkey C\n");
  EXPECT_TRUE(outcome.failed);
  // Either the window is already gone or the program has ended as well.
  EXPECT_EQ(outcome.message.rfind("script:2: ", 0), 0u) << outcome.message;
  for (const Seen& seen : SeenSoFar()) {
    EXPECT_NE(seen.message, static_cast<UINT>(WM_KEYDOWN));
  }
}

TEST_F(ScriptRunner, TheProgramsEndCutsASleepShort) {
  StartProgram();
  // Runs on another thread so that this one can close the window meanwhile. The sleep is ten
  // minutes and the wait below 20 seconds, so an uninterrupted sleep fails the test.
  auto running = std::async(std::launch::async, [this] { return Run("sleep 600000\n"); });
  ASSERT_TRUE(tooltest::WaitUntil([&] { return mainWindow_.load() != nullptr; }));
  platform::PostCloseRequest();
  ASSERT_EQ(running.wait_for(TEST_BOUND), std::future_status::ready);
  running.get();  // cut short: whether it was asleep yet or not does not matter
}

TEST_F(ScriptRunner, ReadingStandardInputStopsAtTheProgramsEnd) {
  StartProgram();
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  ScriptSource source(pipeEnds[0]);
  auto running = std::async(std::launch::async, [&] { return RunScript(source, limits_, end_); });
  // One command through the pipe, then silence with the pipe still open.
  const std::string line = "key Z\n";
  ASSERT_EQ(::write(pipeEnds[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  // Waits for the key's second message, so the command is known to be handled and the runner has
  // only the silent pipe left to read.
  ASSERT_TRUE(tooltest::WaitUntil([] {
    const auto seen = SeenSoFar();
    return !seen.empty() && seen.back().message == WM_KEYUP && seen.back().wParam == 'Z';
  }));
  platform::PostCloseRequest();
  ASSERT_EQ(running.wait_for(TEST_BOUND), std::future_status::ready);
  EXPECT_FALSE(running.get().failed);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

struct SourceCase {
  std::string text;
  std::vector<std::string> lines;
};
void PrintTo(const SourceCase& each, std::ostream* os) { *os << testing::PrintToString(each.text); }

class ScriptSourceLines : public testing::TestWithParam<SourceCase> {
 protected:
  void SetUp() override { platform::ResetPlatform(); }
};

TEST_P(ScriptSourceLines, SplitAtNewlines) {
  const auto& [text, expected] = GetParam();
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  // Written in full before anything reads, so the text has to fit in the pipe's buffer; the
  // longest case is 4098 bytes.
  ASSERT_EQ(::write(pipeEnds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(pipeEnds[1]);
  ScriptSource source(pipeEnds[0]);
  ProgramEnd end;
  std::vector<std::string> lines;
  // The write end is closed, so the source meets the end of its input and then returns no line.
  while (auto line = source.NextLine(end)) {
    lines.push_back(*line);
  }
  ::close(pipeEnds[0]);
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(source.Error(), "");
}

// A newline ends a line and does not separate two: "\n" is one empty line and "a\nb\n" is two
// lines, while a last line without a newline still counts. The carriage return stays in the line.
// A line of exactly 4096 bytes is still accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, ScriptSourceLines,
    testing::Values(SourceCase{"", {}}, SourceCase{"\n", {""}}, SourceCase{"close", {"close"}},
                    SourceCase{"a\nb\n", {"a", "b"}}, SourceCase{"a\n\nb", {"a", "", "b"}},
                    SourceCase{"a\r\nb\r\n", {"a\r", "b\r"}},
                    SourceCase{std::string(4096, 'x') + "\ny", {std::string(4096, 'x'), "y"}},
                    SourceCase{"a\n" + std::string(4096, 'x'), {"a", std::string(4096, 'x')}}));

// The reader is data-safe too: a line past the cap, a device that never
// ends, and a request to stop while input keeps coming.
TEST(ScriptSourceLimits, ALineLongerThanTheCapIsAnErrorNotACommand) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  // One byte over the limit, between two good commands: the first must still be delivered, the
  // last must not.
  const std::string text =
      "key C\n" + std::string(launcher::SCRIPT_LINE_MAX_BYTES + 1, '#') + "\nclose\n";
  std::thread writer([&] {
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], text.data(), text.size());
    ::close(pipeEnds[1]);
  });
  ScriptSource source(pipeEnds[0]);
  ProgramEnd end;
  EXPECT_EQ(source.NextLine(end), std::optional<std::string>("key C"));
  EXPECT_EQ(source.NextLine(end), std::nullopt);
  EXPECT_EQ(source.Error(), "the line is longer than 4096 bytes");
  EXPECT_EQ(source.NextLine(end), std::nullopt);  // and it stays stopped
  ::close(pipeEnds[0]);
  writer.join();
}

TEST(ScriptSourceLimits, ADeviceThatNeverEndsStopsAtTheCap) {
  // Gives zero bytes without end and never a newline, so only the length limit can stop the
  // reading.
  const int zero = ::open("/dev/zero", O_RDONLY);
  ASSERT_GE(zero, 0);
  ScriptSource source(zero);
  ProgramEnd end;
  EXPECT_EQ(source.NextLine(end), std::nullopt);
  EXPECT_EQ(source.Error(), "the line is longer than 4096 bytes");
  ::close(zero);
}

TEST(ScriptSourceLimits, AStopRequestEndsReadingWhileInputKeepsComing) {
  // Blank lines without end: the reader would never run out of input.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // The write after the reader's end is closed fails instead of raising SIGPIPE.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    const std::string lines(4096, '\n');
    while (!stop.load() && ::write(pipeEnds[1], lines.data(), lines.size()) > 0) {
    }
  });
  ScriptSource source(pipeEnds[0]);
  ProgramEnd end;
  auto reading = std::async(std::launch::async, [&] {
    std::size_t lines = 0;
    // The pipe is kept full of blank lines, so this loop ends only if NextLine looks at the stop
    // request while input is still there.
    while (source.NextLine(end)) {
      ++lines;
    }
    return lines;
  });
  end.RequestStop();
  ASSERT_EQ(reading.wait_for(TEST_BOUND), std::future_status::ready);
  // Tells a requested stop from the end of the input; the empty error below shows that it is not a
  // failure either.
  EXPECT_TRUE(source.GaveUp());
  EXPECT_EQ(source.Error(), "");
  stop.store(true);
  ::close(pipeEnds[0]);  // the writer's next write fails
  writer.join();
  ::close(pipeEnds[1]);
}

}  // namespace
