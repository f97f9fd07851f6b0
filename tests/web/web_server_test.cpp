// The web server inside one process, under the sanitizers: real curl
// clients against a window that is drawn into from a thread of its own, the
// figures as text, and the feed's one rule: nothing encoded while nobody
// watches.
#include <gtest/gtest.h>

#include <platform.h>
#include <platform_seams.h>

#include <unistd.h>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>

#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "feed/picture_band.h"
#include "feed/picture_feed.h"
#include "script/input_door.h"
#include "web/figures_text.h"
#include "web/web_listener.h"
#include "web/web_server.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;

// The platform's screen and the bitmap in PresentFrame share this size. The "160x120" among
// StartServer's figures is a separate literal and does not follow a change made here.
constexpr int SCREEN_WIDTH = 160;
constexpr int SCREEN_HEIGHT = 120;
constexpr LPCWSTR WEB_TEST_CLASS = L"WEBTESTCLASS";
// An upper limit on waiting, not a pause: the futures and the polling loop go on as soon as they
// are ready.
constexpr auto TEST_BOUND = 20s;

// Atomic because the window procedure adds to it on the ui_ thread while the test reads it on its
// own. SetUp zeroes it, so counts do not carry over between tests.
std::atomic<int> keysSeen{0};

// The key H holds the UI thread, as a slow handler would, until the test
// lets it go.
std::mutex holdMutex;
std::condition_variable holdChanged;
bool holding = false;  // holdMutex
bool held = false;     // holdMutex: the UI thread is in the hold

void SetHolding(bool hold) {
  {
    std::lock_guard lock(holdMutex);
    holding = hold;
  }
  holdChanged.notify_all();
}

LRESULT TestProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN && wParam == 'X') {
    keysSeen.fetch_add(1);
  }
  if (message == WM_KEYDOWN && wParam == 'H') {
    std::unique_lock lock(holdMutex);
    held = true;
    holdChanged.notify_all();
    holdChanged.wait_for(lock, TEST_BOUND, [] { return !holding; });
    held = false;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A picture of one colour blitted into the main window: a presented frame.
void PresentFrame(HWND window, std::uint16_t colour) {
  BITMAPINFO info{};
  // The negative height makes the rows run from the top down, and 16 bits with BI_RGB means five
  // bits per colour. A row takes 160 * 2 = 320 bytes, a multiple of four, so there is no padding
  // and the fill below can treat the picture as one run of pixels. An odd width would need the
  // stride taken into account.
  info.bmiHeader = BITMAPINFOHEADER{
      sizeof(BITMAPINFOHEADER), SCREEN_WIDTH, -SCREEN_HEIGHT, 1, 16, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  auto* pixels = static_cast<std::uint16_t*>(bits);
  std::fill(pixels, pixels + SCREEN_WIDTH * SCREEN_HEIGHT, colour);
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  HDC dc = GetDC(window);
  BitBlt(dc, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, memory, 0, 0, SRCCOPY);
  ReleaseDC(window, dc);
  // The bitmap has to leave the memory context before it is deleted, since GDI does not delete a
  // bitmap that is still selected. The pixel memory goes with the bitmap.
  SelectObject(memory, previous);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

// Runs a command line and returns its standard output.
std::string Output(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) {
    return out;
  }
  std::array<char, 4096> buffer{};
  std::size_t count = 0;
  while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
    out.append(buffer.data(), count);
  }
  return out;
}

class WebServerTest : public testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves SetUp at once and the test body is not run, but TearDown still is; hence its
    // joinable checks.
    if (std::system("command -v curl >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "curl is not installed";
    }
    platform::ResetPlatform();
    platform::CreateScreen(SCREEN_WIDTH, SCREEN_HEIGHT);
    keysSeen.store(0);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = TestProcedure;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = WEB_TEST_CLASS;
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    // Window messages go to the thread that created the window, so the window is made on ui_ and
    // its handle is passed back through the promise. A null handle is passed back too: the loop is
    // then not entered and the assertion below reports it.
    std::promise<HWND> made;
    auto window = made.get_future();
    ui_ = std::thread([&made] {
      HWND main =
          CreateWindowExW(0, WEB_TEST_CLASS, L"CSI_APP", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
      made.set_value(main);
      MSG message{};
      while (main && GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
      }
    });
    // Blocks until the window exists. window_ is set before camera_ starts, so the camera thread
    // can read it without a lock.
    window_ = window.get();
    ASSERT_NE(window_, nullptr);
    // The camera: a picture every few milliseconds, from a thread of its own.
    camera_ = std::thread([this] {
      std::uint16_t colour = 0;
      while (!cameraStop_.load()) {
        PresentFrame(window_, colour);
        // 0x0421 adds one to each of the three five-bit colours, and the mask keeps the unused top
        // bit clear. From 0 the greys run 0x0421, 0x0842 and so on to 0x7FFF, then wrap to 0x0420,
        // so each picture differs from the one before.
        colour = static_cast<std::uint16_t>((colour + 0x0421) & 0x7FFF);
        std::this_thread::sleep_for(5ms);  // the camera's pace, not a wait for anything
      }
    });
  }

  void TearDown() override {
    SetHolding(false);
    server_.Stop();
    cameraStop_.store(true);
    if (camera_.joinable()) {
      camera_.join();
    }
    if (ui_.joinable()) {
      platform::PostCloseRequest();
      ui_.join();
    }
    platform::ResetPlatform();
  }

  void StartServer(bool control, int inputWaitMs = 10000) {
    WebListener listener;
    std::string error;
    ASSERT_TRUE(listener.Bind("127.0.0.1", 0, &error)) << error;
    url_ = listener.Url();
    WebSettings settings;
    settings.maxPicturesPerSecond = 60;
    settings.control = control;
    settings.inputWaitMs = inputWaitMs;
    settings.source = "test \"camera\"";
    settings.figures = [] {
      return FigurePairs{{"time", "1.00"},    {"pictures", "30"},  {"fps", "30.0"},
                         {"reads", "31"},     {"delivered", "30"}, {"empty", "1"},
                         {"size", "160x120"}, {"format", "YUV"}};
    };
    ASSERT_TRUE(server_.Start(listener, settings, &error)) << error;
  }

  // The arguments follow the default limit of 10 seconds, and curl takes the last value given, so
  // a caller's own --max-time replaces it.
  std::string Curl(const std::string& arguments) {
    return Output("curl -s --max-time 10 " + arguments);
  }

  HWND window_ = nullptr;
  std::thread ui_;
  std::thread camera_;
  std::atomic<bool> cameraStop_{false};
  WebServer server_;
  std::string url_;
};

TEST_F(WebServerTest, ManyClientsAtOnceWhileTheScreenIsDrawn) {
  StartServer(false);
  // Streams, snapshots and figures at once, from several processes.
  std::vector<std::future<std::string>> replies;
  for (int i = 0; i < 4; ++i) {
    replies.push_back(std::async(std::launch::async, [this] {
      // Until two parts came (grep leaves at its second, and curl with it),
      // within a bound sized for a machine whose every core is busy.
      return Curl("-N --max-time 20 '" + url_ +
                  "stream.mjpg' | grep -a -m 2 'Content-Type: image/jpeg' | wc -l");
    }));
    replies.push_back(std::async(std::launch::async, [this] {
      return Curl("-o /dev/null -w '%{http_code} %{content_type}' '" + url_ + "snapshot.png'");
    }));
    replies.push_back(std::async(
        std::launch::async, [this] { return Curl("-w ' %{http_code}' '" + url_ + "state'"); }));
  }
  for (std::size_t i = 0; i < replies.size(); ++i) {
    ASSERT_EQ(replies[i].wait_for(TEST_BOUND), std::future_status::ready);
    const std::string reply = replies[i].get();
    switch (i % 3) {
      case 0:
        EXPECT_GE(std::stoi(reply.empty() ? "0" : reply), 2) << "stream parts: " << reply;
        break;
      case 1:
        EXPECT_EQ(reply, "200 image/png");
        break;
      default:
        EXPECT_NE(reply.find("\"source\":\"test \\\"camera\\\"\""), std::string::npos) << reply;
        EXPECT_NE(reply.find(" 200"), std::string::npos) << reply;
    }
  }
}

TEST_F(WebServerTest, StopsPromptlyWithAStreamClientConnected) {
  StartServer(false);
  const std::string headers = testing::TempDir() + "stream_headers." + std::to_string(::getpid());
  std::remove(headers.c_str());
  auto client = std::async(std::launch::async, [this, headers] {
    return Curl("-N -o /dev/null -D '" + headers + "' --max-time 30 -w '%{http_code}' '" + url_ +
                "stream.mjpg'");
  });
  // Until the client has the stream's headers: watching, as /state tells,
  // is not yet answered on a busy machine.
  const auto deadline = std::chrono::steady_clock::now() + TEST_BOUND;
  while (Output("cat '" + headers + "' 2>/dev/null").find("HTTP/1.1 200") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the stream client was never answered";
    std::this_thread::sleep_for(10ms);  // a poll's pace, not a wait for anything
  }
  const auto stopping = std::chrono::steady_clock::now();
  server_.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 3s);
  ASSERT_EQ(client.wait_for(TEST_BOUND), std::future_status::ready);
  EXPECT_EQ(client.get(), "200");
  std::remove(headers.c_str());
}

TEST_F(WebServerTest, ControlPressesAKeyAsTheScriptDoes) {
  StartServer(true);
  EXPECT_EQ(Curl("-o /dev/null -w '%{http_code}' -d key=x '" + url_ + "key'"), "200");
  EXPECT_EQ(keysSeen.load(), 1);  // handled before the answer came
  EXPECT_EQ(Curl("-o /dev/null -w '%{http_code}' -d x=5 -d y=5 '" + url_ + "click'"), "200");
}

TEST_F(WebServerTest, ControlIsRefusedWithoutHttpControlAndNothingReachesTheViewer) {
  StartServer(false);
  EXPECT_EQ(Curl("-o /dev/null -w '%{http_code}' -d key=x '" + url_ + "key'"), "403");
  EXPECT_EQ(Curl("-o /dev/null -w '%{http_code}' -d x=5 -d y=5 '" + url_ + "click'"), "403");
  ASSERT_TRUE(platform::WaitUntilInputHandled(20000));
  EXPECT_EQ(keysSeen.load(), 0);
}

// Behind a UI thread held by a slow handler: a few inputs wait, the rest of
// a flood is refused at once with nothing sent, and those that waited too
// long are withdrawn, so that no input answered 503 reaches the viewer when
// it comes back. The next input after the flood is handled at once.
TEST_F(WebServerTest, AFloodOfKeysIsBoundedAndNoKeyAnswered503IsActedOnLater) {
  constexpr int WAIT_MS = 5000;
  StartServer(true, WAIT_MS);
  SetHolding(true);
  ASSERT_NE(platform::PostKeyStroke('H'), 0u);
  {
    std::unique_lock lock(holdMutex);
    ASSERT_TRUE(holdChanged.wait_for(lock, TEST_BOUND, [] { return held; }));
  }
  const auto post = [this] {
    return Curl("--max-time 20 -w ' %{http_code}' -d key=x '" + url_ + "key'");
  };
  std::vector<std::future<std::string>> waiting;
  for (int i = 0; i < INPUT_DOOR_MOST_WAITING; ++i) {
    waiting.push_back(std::async(std::launch::async, post));
  }
  const auto deadline = std::chrono::steady_clock::now() + TEST_BOUND;
  while (InputsWaiting() < INPUT_DOOR_MOST_WAITING) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the inputs never came to wait";
    std::this_thread::yield();
  }
  // Every place is taken for WAIT_MS: the flood gets its 503 with nothing sent.
  std::vector<std::future<std::string>> flood;
  for (int i = 0; i < 8; ++i) {
    flood.push_back(std::async(std::launch::async, post));
  }
  for (auto& reply : flood) {
    ASSERT_EQ(reply.wait_for(TEST_BOUND), std::future_status::ready);
    const std::string text = reply.get();
    EXPECT_NE(text.find("nothing was sent"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 4), " 503") << text;
  }
  EXPECT_LE(InputsWaiting(), INPUT_DOOR_MOST_WAITING);
  for (auto& reply : waiting) {
    ASSERT_EQ(reply.wait_for(TEST_BOUND), std::future_status::ready);
    const std::string text = reply.get();
    EXPECT_NE(text.find("withdrawn"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 4), " 503") << text;
  }
  SetHolding(false);
  ASSERT_TRUE(platform::WaitUntilInputHandled(20000));
  EXPECT_EQ(keysSeen.load(), 0);
  EXPECT_EQ(InputsWaiting(), 0);
  EXPECT_EQ(Curl("-o /dev/null -w '%{http_code}' -d key=x '" + url_ + "key'"), "200");
  EXPECT_EQ(keysSeen.load(), 1);
}

// An input the viewer has begun on cannot be taken back: it is answered as
// taken (202), never as refused, and its handling goes on to its end.
TEST_F(WebServerTest, AnInputTheViewerTookButHasNotFinishedIsAnsweredAsTaken) {
  // Time enough for the UI thread to take the press on a busy machine.
  StartServer(true, 3000);
  SetHolding(true);
  const std::string reply = Curl("-w ' %{http_code}' -d key=h '" + url_ + "key'");
  EXPECT_NE(reply.find("\"taken\":true"), std::string::npos) << reply;
  EXPECT_EQ(reply.substr(reply.size() - 4), " 202") << reply;
  {
    std::lock_guard lock(holdMutex);
    EXPECT_TRUE(held);  // still in the handler when the answer came
  }
  SetHolding(false);
  EXPECT_TRUE(platform::WaitUntilInputHandled(20000));
  EXPECT_EQ(InputsWaiting(), 0);
}

TEST_F(WebServerTest, TheFeedEncodesOnlyWhileAClientWaitsForAPicture) {
  PictureFeed feed(30);
  feed.Start();
  // Pictures are drawn all the while; nobody waits, nothing is encoded.
  ASSERT_TRUE(platform::WaitForPresentedFrames(platform::PresentedFrameCount() + 10, 10000));
  EXPECT_EQ(feed.Encoded(), 0u);
  // Serial 0 is older than any picture. The first one gets serial 1 although at least ten frames
  // were presented before it, so serials do not number the frames.
  const auto picture = feed.WaitNewer(0, 10000);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->serial, 1u);
  ASSERT_GE(picture->jpeg.size(), 4u);
  EXPECT_EQ(picture->jpeg[0], 0xFF);  // a JPEG's start-of-image marker
  EXPECT_EQ(picture->jpeg[1], 0xD8);
  // A client that watches but takes nothing (a stuck one) costs no encoding.
  feed.Watch();
  ASSERT_TRUE(platform::WaitForPresentedFrames(platform::PresentedFrameCount() + 10, 10000));
  EXPECT_EQ(feed.Encoded(), 1u);
  feed.Unwatch();
  feed.Stop();
  EXPECT_EQ(feed.WaitNewer(picture->serial, 10000), nullptr);  // at once, once stopped
}

TEST(PictureFeedTest, AFirstClientGetsTheScreenWhileNothingIsDrawn) {
  platform::ResetPlatform();
  platform::CreateScreen(SCREEN_WIDTH, SCREEN_HEIGHT);
  PictureFeed feed(30);
  feed.Start();
  // No window, no pictures: capture stopped, as far as the feed can tell,
  // and the picture says so.
  const auto picture = feed.WaitNewer(0, 10000);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(platform::PresentedFrameCount(), 0u);
  EXPECT_EQ(picture->band, BAND_CAPTURE_STOPPED);
  EXPECT_FALSE(picture->hasFrame);
  EXPECT_EQ(picture->captureUs, FEED_TIME_UNKNOWN);
  // Nothing changes on the screen, and still the client is not left
  // waiting: the screen comes again (about a second later).
  const auto again = feed.WaitNewer(picture->serial, 10000);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->band, BAND_CAPTURE_STOPPED);
  feed.Stop();
  platform::ResetPlatform();
}

TEST(FiguresTextTest, StateKeepsEveryFigureWithItsType) {
  ServerFacts facts;
  facts.source = "raw:/tmp/a\"b";
  facts.capturing = true;
  const std::string json = FormatStateJson(
      {{"pictures", "60"}, {"fps", "29.5"}, {"lost", "2"}, {"format", "YUV"}, {"latency_ms", "-"}},
      facts);
  // What the run could not measure is null, as everywhere in the JSON.
  EXPECT_NE(json.find("\"figures\":{\"pictures\":60,\"fps\":29.5,\"lost\":2,\"format\":"
                      "\"YUV\",\"latency_ms\":null}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"source\":\"raw:/tmp/a\\\"b\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"capturing\":true"), std::string::npos) << json;
}

// The table names the counters; any other figure with a number is a series
// of its own key (a count a counter, a measure a gauge), so a figure the
// line gains later is a series at once; text figures and unknown ones are
// left out.
TEST(FiguresTextTest, MetricsNameTheTablesRowsAndEveryOtherNumberByItsKey) {
  ServerFacts facts;
  facts.source = "gst:a \"b\"\\c\nd";
  const std::string text = FormatMetrics({{"delivered", "7"},
                                          {"fps", "30.0"},
                                          {"lost", "1"},
                                          {"novel", "5"},
                                          {"novel_ms", "250"},
                                          {"unknown_ms", "-"},
                                          {"size", "64x48"},
                                          {"format", "YUV"}},
                                         facts);
  const std::string label = "{source=\"gst:a \\\"b\\\"\\\\c\\nd\"}";
  EXPECT_NE(
      text.find("# TYPE csi_app_delivered_total counter\ncsi_app_delivered_total" + label + " 7\n"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("csi_app_lost_total" + label + " 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("# TYPE csi_app_fps gauge\ncsi_app_fps" + label + " 30\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("csi_app_frame_width_pixels" + label + " 64\n"), std::string::npos);
  EXPECT_NE(text.find("# TYPE csi_app_novel_total counter\ncsi_app_novel_total" + label + " 5\n"),
            std::string::npos)
      << text;
  EXPECT_NE(
      text.find("# TYPE csi_app_novel_seconds gauge\ncsi_app_novel_seconds" + label + " 0.25\n"),
      std::string::npos)
      << text;
  EXPECT_EQ(text.find("unknown"), std::string::npos);
  EXPECT_EQ(text.find("YUV"), std::string::npos);
  EXPECT_EQ(text.find("csi_app_size"), std::string::npos);
}

TEST(FiguresTextTest, HistogramsAreCumulativeInSecondsAndEndInInf) {
  ServerFacts facts;
  facts.source = "sim";
  const std::string text = FormatMetrics(
      {}, facts, {{"csi_app_latency_seconds", "Latency.", {1, 2, 4}, {3, 0, 2}, 6, 9.5}});
  EXPECT_NE(text.find("# TYPE csi_app_latency_seconds histogram\n"
                      "csi_app_latency_seconds_bucket{source=\"sim\",le=\"0.001\"} 3\n"
                      "csi_app_latency_seconds_bucket{source=\"sim\",le=\"0.002\"} 3\n"
                      "csi_app_latency_seconds_bucket{source=\"sim\",le=\"0.004\"} 5\n"
                      "csi_app_latency_seconds_bucket{source=\"sim\",le=\"+Inf\"} 6\n"
                      "csi_app_latency_seconds_sum{source=\"sim\"} 0.0095\n"
                      "csi_app_latency_seconds_count{source=\"sim\"} 6\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace launcher
