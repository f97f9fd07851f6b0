// The frame log: its lines for every outcome, its writer against a file and
// against a pipe nobody reads (bounded, everything counted), and the check
// that two paths name one file.
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "outputs/frame_log.h"

namespace {

using camera_core::FRAME_TIME_UNKNOWN;

// Follows frame events from their text form to what arrives in a file or a pipe. Event builds
// numbered events; one test formats them directly, and the fixture's tests pass them to a FrameLog
// through OnFrameEvent and then call Finish, whose summary must account for every frame. The
// descriptor stays with the test, which closes it after the log is gone. Times are written as
// microseconds since START_NS, so a capture 1,000,000 ns after it reads 1000.
constexpr std::int64_t START_NS = 5'000'000'000;

// One event can stand for a run of frames: sequence 3 with frames 2 gives the lines for 3 and 4.
// Its times are left at their defaults, which are written as empty fields.
FrameEvent Event(FrameOutcome outcome, std::uint64_t sequence, std::uint64_t frames = 1) {
  FrameEvent event;
  event.outcome = outcome;
  event.numbered = true;
  event.sequence = sequence;
  event.frames = frames;
  return event;
}

TEST(FrameLogLines, HoldEveryOutcomeWithEmptyFieldsForWhatIsUnknown) {
  FrameEvent delivered = Event(FrameOutcome::Delivered, 7);
  delivered.captureNs = START_NS + 1'000'000;
  delivered.arrivalNs = START_NS + 1'500'000;
  delivered.readNs = START_NS + 2'000'999;
  delivered.shownNs = START_NS + 14'000'000;
  delivered.bytes = 12672;
  FrameEvent unshown = delivered;
  unshown.outcome = FrameOutcome::Corrupt;
  unshown.shownNs = FRAME_TIME_UNKNOWN;
  FrameEvent empty;
  empty.outcome = FrameOutcome::Empty;
  empty.readNs = START_NS + 3'000'000;
  FrameEvent unnumbered = Event(FrameOutcome::Lost, 0, 2);
  unnumbered.numbered = false;
  // A frame of an RTP stream: the packets lost since the frame before.
  FrameEvent network = delivered;
  network.numbered = false;
  network.rtpLost = 3;
  const struct {
    FrameEvent event;
    const char* lines;
  } rows[] = {
      {delivered, "7,1000,1500,2000,14000,12672,delivered,\n"},
      {unshown, "7,1000,1500,2000,,12672,corrupt,\n"},
      {empty, ",,,3000,,0,empty,\n"},
      {Event(FrameOutcome::Lost, 3, 2), "3,,,,,,lost,\n4,,,,,,lost,\n"},
      {Event(FrameOutcome::Skipped, 9), "9,,,,,,skipped,\n"},
      {unnumbered, ",,,,,,lost,\n,,,,,,lost,\n"},
      {network, ",1000,1500,2000,14000,12672,delivered,3\n"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(launcher::FormatFrameLogLines(row.event, START_NS), row.lines);
  }
}

class FrameLogFile : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time off each other's file.
    path_ = testing::TempDir() + "/frame_log_test_" + std::to_string(::getpid()) + ".csv";
  }
  void TearDown() override { ::unlink(path_.c_str()); }
  std::string path_;
};

TEST_F(FrameLogFile, WritesTheHeaderAndALinePerFrame) {
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  launcher::FrameLogSummary summary;
  {
    // The inner block destroys the log before its descriptor is closed below.
    launcher::FrameLog log(fd, path_, START_NS);
    for (std::uint64_t frame = 0; frame < 1000; ++frame) {
      log.OnFrameEvent(Event(FrameOutcome::Delivered, frame));
    }
    // The run takes up the numbering where the loop stopped, 1000 to 1599, which makes 1600 lines
    // in all.
    log.OnFrameEvent(Event(FrameOutcome::Lost, 1000, 600));  // cut into pieces on the way
    summary = log.Finish();
  }
  ::close(fd);
  // The ring holds 4096 events: none was turned away.
  EXPECT_EQ(summary.written, 1600u);
  EXPECT_EQ(summary.notWritten, 0u);
  std::ifstream file(path_);
  std::string line;
  std::getline(file, line);
  EXPECT_EQ(line, launcher::FRAME_LOG_HEADER);
  std::uint64_t lines = 0;
  while (std::getline(file, line)) {
    // The number before the first comma must equal the line's index, which proves order, no gap
    // and no repeat, also across the pieces of the long run.
    EXPECT_EQ(line.substr(0, line.find(',')), std::to_string(lines));
    ++lines;
  }
  EXPECT_EQ(lines, 1600u);
  EXPECT_EQ(launcher::FormatFrameLogSummary(summary),
            "frame-log: 1600 lines written, 0 not written");
}

TEST_F(FrameLogFile, APipeNobodyReadsCostsLinesNotTheCamera) {
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  std::string reported;
  launcher::FrameLogOptions options;
  options.queueEvents = 64;
  options.finishWaitMs = 200;
  options.report = [&reported](const std::string& line) { reported = line; };
  launcher::FrameLogSummary summary;
  // Lines of runs of lost frames, far more than a pipe holds.
  constexpr std::uint64_t EVENTS = 2000;
  constexpr std::uint64_t FRAMES = 100;
  {
    launcher::FrameLog log(pipeFds[1], "the pipe", START_NS, options);
    for (std::uint64_t event = 0; event < EVENTS; ++event) {
      log.OnFrameEvent(Event(FrameOutcome::Lost, event * FRAMES, FRAMES));  // never waits
    }
    summary = log.Finish();  // bounded by finishWaitMs
  }
  EXPECT_EQ(summary.written + summary.notWritten, EVENTS * FRAMES);
  EXPECT_GT(summary.notWritten, 0u);
  EXPECT_EQ(reported, "frame-log: the pipe took nothing for 200 ms at the end of the run");
  // What did reach the pipe is whole lines.
  ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // Every line there after the header counts as written, and no other.
  EXPECT_EQ(static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')),
            1 + summary.written);
}

TEST_F(FrameLogFile, TwoNamesOfOneFileAreTheSameFile) {
  std::ofstream(path_) << "x";
  const std::string link = path_ + ".link";
  ASSERT_EQ(::symlink(path_.c_str(), link.c_str()), 0);
  EXPECT_TRUE(launcher::NamesSameFile(path_, link));
  // Neither file exists, so there is nothing on disk to compare and equal names have to be enough.
  EXPECT_TRUE(launcher::NamesSameFile(path_ + ".absent", path_ + ".absent"));
  EXPECT_FALSE(launcher::NamesSameFile(path_, path_ + ".absent"));
  EXPECT_FALSE(launcher::NamesSameFile(path_, ""));
  ::unlink(link.c_str());
}

}  // namespace
