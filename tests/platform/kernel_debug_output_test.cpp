// NKDbgPrintfW: exact formatting, UTF-8, long lines, whole lines from many
// threads, and standard error when no sink is set.
#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <platform.h>
#include <platform_seams.h>

namespace {

// Captures what NKDbgPrintfW writes and compares it with exact UTF-8 strings. Before each test the
// fixture resets the platform and installs a sink that appends the line it is given to a vector
// under a mutex, because one test prints from several threads at once. Tests print first and then
// read a copy of that vector. The last test swaps in an empty sink and reads standard error
// through a pipe instead. The sink captures the fixture, so teardown resets the platform while the
// fixture still exists.
class KernelDebugOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    platform::SetDebugOutputSink([this](std::string_view line) {
      std::lock_guard lock(mutex);
      // Copies the view into a string, so the stored line does not depend on the printer's buffer
      // after the sink returns.
      lines.emplace_back(line);
    });
  }
  void TearDown() override { platform::ResetPlatform(); }

  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex);
    return lines;
  }

  std::mutex mutex;
  std::vector<std::string> lines;
};

TEST_F(KernelDebugOutputTest, FormatsLikeSwprintf) {
  NKDbgPrintfW(L"Pressed key 0x%x\r\n", 0x41);
  NKDbgPrintfW(L"-- Done paint picture \r\n");
  // The widths pad 42 with three blanks on the left, 3 with two on the right, and BEEF with four
  // zeros.
  NKDbgPrintfW(L"%d|%5d|%-3u|%08X|%ls|%c\r\n", -7, 42, 3u, 0xBEEFu, L"wide", L'z');
  NKDbgPrintfW(L"100%%\r\n");
  const std::vector<std::string> expected = {
      "Pressed key 0x41\r\n",
      "-- Done paint picture \r\n",
      "-7|   42|3  |0000BEEF|wide|z\r\n",
      "100%\r\n",
  };
  EXPECT_EQ(Lines(), expected);
}

TEST_F(KernelDebugOutputTest, WritesUtf8) {
  // The characters need two, three and four bytes in UTF-8, and the wide argument adds another
  // two-byte one.
  NKDbgPrintfW(L"\u00e9\u20ac\U0001F600 %ls\r\n", L"\u00fc");
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(Lines()[0], "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \xC3\xBC\r\n");
}

TEST_F(KernelDebugOutputTest, LongLinesAreNotCut) {
  const std::wstring longText(100000, L'x');
  NKDbgPrintfW(L"[%ls]\r\n", longText.c_str());
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(Lines()[0], "[" + std::string(100000, 'x') + "]\r\n");
}

TEST_F(KernelDebugOutputTest, LineThatCannotBeExpandedStillShowsItsFormat) {
  // The bytes FF and FE never occur in UTF-8, so the argument cannot be converted and the raw
  // format is expected instead.
  NKDbgPrintfW(L"narrow %s\r\n", "not text \xff\xfe");
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(Lines()[0], "narrow %s\r\n");
}

TEST_F(KernelDebugOutputTest, LinesFromManyThreadsArriveWhole) {
  constexpr int THREADS = 4;
  constexpr int LINES_EACH = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < LINES_EACH; ++i) {
        NKDbgPrintfW(L"thread %d line %d\r\n", t, i);
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  const std::vector<std::string> all = Lines();
  ASSERT_EQ(all.size(), static_cast<std::size_t>(THREADS * LINES_EACH));
  // Holds the index due next from each thread. Threads may interleave, but each one has to count
  // 0, 1, 2 and so on.
  std::vector<int> next(THREADS, 0);
  for (const std::string& line : all) {
    int thread = -1;
    int index = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d\r\n", &thread, &index), 2) << line;
    // These bounds protect the index into next below.
    ASSERT_GE(thread, 0);
    ASSERT_LT(thread, THREADS);
    EXPECT_EQ(index, next[thread]++) << "each thread's lines keep their order";
    // sscanf ignores whatever follows the second number, so the line is rebuilt and compared
    // whole.
    EXPECT_EQ(line, "thread " + std::to_string(thread) + " line " + std::to_string(index) + "\r\n");
  }
}

TEST_F(KernelDebugOutputTest, WithoutASinkLinesGoToStandardError) {
  platform::SetDebugOutputSink({});
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const int savedError = ::dup(STDERR_FILENO);
  ASSERT_GE(savedError, 0);
  ASSERT_GE(::dup2(pipeEnds[1], STDERR_FILENO), 0);
  NKDbgPrintfW(L"Pressed key 0x%x\r\n", 0xBF);
  ::dup2(savedError, STDERR_FILENO);
  ::close(savedError);
  ::close(pipeEnds[1]);
  std::string written;
  char buffer[256];
  // read returns 0 only when no write end is left open, which is why standard error was restored
  // and pipeEnds[1] closed first.
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
    written.append(buffer, got);
  }
  ::close(pipeEnds[0]);
  EXPECT_EQ(written, "Pressed key 0xbf\r\n");
  EXPECT_TRUE(Lines().empty());
}

}  // namespace
