// The recorder and the figures lines: file names from a pattern, every frame
// written complete under its number, a full queue and failing writes counted
// and reported once, and the exact figures and summary lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <camera_protocol.h>

#include "options/record_pattern.h"
#include "outputs/frame_recorder.h"
#include "outputs/picture_line.h"
#include "outputs/run_stats.h"

namespace {

using launcher::FrameRecorder;
using launcher::RecorderOptions;
using launcher::RecordSummary;

// Checks how recorded frames are named, written and counted, and how a run's figures become text.
// The naming tests call the pattern functions directly. The fixture's tests deliver made-up frames
// to a FrameRecorder, call Finish, and then compare its summary with the files on disk and the
// lines collected through the report callback; Finish has to come first, because writing goes on
// apart from delivery until then. The figures tests fill RunFigures by hand and compare the exact
// text.
struct NameCase {
  const char* pattern;
  std::uint64_t number;
  const char* expected;
};

TEST(RecordFileName, ReplacesTheFirstRunOfHashesOfTheFileName) {
  // A single # stands for at least six digits, a longer run for at least as many digits as it has
  // hashes: ## turns 7 into 07. Hashes in folder names and in later runs stay as they are, and a
  // number too long for its digits is written in full, as 1000000 shows.
  const NameCase cases[] = {
      {"frame-#.yuv", 0, "frame-000000.yuv"},
      {"out/#", 42, "out/000042"},
      {"a#b/f-#-#.raw", 7, "a#b/f-000007-#.raw"},
      {"/tmp/#.yuv", 999999, "/tmp/999999.yuv"},
      {"/tmp/#.yuv", 1000000, "/tmp/1000000.yuv"},
      {"f-##.raw", 7, "f-07.raw"},
      {"f-###-#.raw", 999, "f-999-#.raw"},
      {"##########", 12, "0000000012"},
      {"a##/#", 3, "a##/000003"},
      {"#", 0, "000000"},
  };
  for (const NameCase& each : cases) {
    EXPECT_EQ(launcher::RecordFileName(each.pattern, each.number), each.expected) << each.pattern;
  }
}

TEST(RecordFileName, TheRunOfHashesSetsTheDigitsAndTheirLimit) {
  struct WidthCase {
    const char* pattern;
    int digits;
    // The first number that no longer fits, ten to the power of digits: two digits hold 0 to 99,
    // so the limit is 100.
    std::uint64_t limit;
  };
  const WidthCase cases[] = {
      {"f-#.raw", 6, 1'000'000},
      {"f-##.raw", 2, 100},
      {"f-#######.raw", 7, 10'000'000},
      {"###################", 19, 10'000'000'000'000'000'000u},
  };
  for (const WidthCase& each : cases) {
    EXPECT_EQ(launcher::RecordNumberDigits(each.pattern), each.digits) << each.pattern;
    EXPECT_EQ(launcher::RecordNumberLimit(each.pattern), each.limit) << each.pattern;
  }
  std::string why;
  // Ten to the 19th still fits in 64 unsigned bits but ten to the 20th does not, so 19 hashes are
  // the most a pattern can have.
  EXPECT_FALSE(launcher::CheckRecordPattern("f-####################.raw", &why));
  EXPECT_NE(why.find("20 #"), std::string::npos) << why;
}

TEST(RecordPattern, NeedsAHashInTheFileNameAndAnExistingFolder) {
  std::string why;
  EXPECT_TRUE(launcher::CheckRecordPattern("out/f#.yuv", &why)) << why;
  // No hash at all, a hash only in the folder's name, and no name at all.
  for (const char* refused : {"out/f.yuv", "o#t/f.yuv", ""}) {
    // Emptied each time, so that a reason left by the refusal before cannot pass for this one.
    why.clear();
    EXPECT_FALSE(launcher::CheckRecordPattern(refused, &why)) << refused;
    EXPECT_NE(why, "") << refused;
    // The reason is optional: a null pointer must give the same answer.
    EXPECT_FALSE(launcher::CheckRecordPattern(refused, nullptr)) << refused;
  }

  const std::string folder = ::testing::TempDir();
  // Only the part before the last slash is looked up: a name without a slash means the current
  // folder, and one directly below / means the root.
  EXPECT_TRUE(launcher::CheckRecordFolder(folder + "/f#.yuv", &why)) << why;
  EXPECT_TRUE(launcher::CheckRecordFolder("f#.yuv", &why)) << why;  // the current folder
  EXPECT_TRUE(launcher::CheckRecordFolder("/f#.yuv", &why)) << why;
  std::string missing;
  EXPECT_FALSE(launcher::CheckRecordFolder(folder + "/no-such-folder-here/f#.yuv", &missing));
  EXPECT_NE(missing.find("does not exist"), std::string::npos) << missing;
  // A plain file where the folder should be must get its own message, not the one for a missing
  // folder.
  const std::string file = folder + "/recorder_plain_file_" + std::to_string(::getpid());
  std::ofstream(file) << "x";
  std::string notFolder;
  EXPECT_FALSE(launcher::CheckRecordFolder(file + "/f#.yuv", &notFolder));
  EXPECT_NE(notFolder.find("is not a folder"), std::string::npos) << notFolder;
  std::remove(file.c_str());
}

class FrameRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name together keep tests that run side by side in separate
    // folders.
    folder = ::testing::TempDir() + "/recorder_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ::mkdir(folder.c_str(), 0700);
    pattern = folder + "/f-#.raw";
  }
  // Removes plain files only, and rmdir takes only an empty folder, so a test that makes a
  // subfolder has to remove it itself.
  void TearDown() override {
    for (const std::string& name : Files()) {
      std::remove((folder + "/" + name).c_str());
    }
    ::rmdir(folder.c_str());
  }

  // Lists whatever is in the folder, temporary names included, so comparing with an exact list
  // also proves that nothing was left behind. Sorted because readdir promises no order.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
          names.push_back(name);
        }
      }
      ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // A missing file reads as an empty vector, which differs from every frame made here and so still
  // fails the comparison.
  std::vector<std::uint8_t> Contents(const std::string& name) const {
    std::ifstream file(folder + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  // Makes two bytes per pixel, 12672 for 88x72. The bytes step by 7 and wrap at 256, and another
  // seed changes every byte, so swapped, shifted or shortened frames do not compare equal.
  static std::vector<std::uint8_t> Frame(std::uint32_t width, std::uint32_t height,
                                         std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(std::size_t{width} * height * 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return bytes;
  }

  static void Deliver(FrameRecorder& recorder, const std::vector<std::uint8_t>& bytes,
                      std::uint32_t width, std::uint32_t height, bool pulled = false) {
    camera_core::FrameStamp stamp;
    stamp.pulled = pulled;
    recorder.OnFrameDelivered(
        DeliveredFrame{bytes.data(), bytes.size(), width, height, CAMERA_FORMAT_YUV, stamp});
  }

  // Collects the reported lines.
  RecorderOptions Reporting() {
    RecorderOptions options;
    // Takes the lock because a line may come from a writer's thread as well as from the delivering
    // one.
    options.report = [this](const std::string& line) {
      std::lock_guard lock(reportsMutex);
      reports.push_back(line);
    };
    return options;
  }

  std::string folder;
  std::string pattern;
  // Guards reports while a recorder runs; the tests read the list without it only after Finish.
  std::mutex reportsMutex;
  std::vector<std::string> reports;
};

TEST_F(FrameRecorderTest, WritesEveryFrameCompleteUnderItsNumberAcrossASizeStep) {
  // The step from 12672 to 38400 bytes would show a buffer still kept at the first size: frame 2
  // would come out cut short.
  const std::vector<std::vector<std::uint8_t>> frames = {Frame(88, 72, 1), Frame(88, 72, 2),
                                                         Frame(160, 120, 3), Frame(160, 120, 4)};
  FrameRecorder recorder(pattern, Reporting());
  Deliver(recorder, frames[0], 88, 72);
  Deliver(recorder, frames[1], 88, 72);
  Deliver(recorder, frames[2], 160, 120);
  Deliver(recorder, frames[3], 160, 120);
  const RecordSummary summary = recorder.Finish();
  EXPECT_EQ(summary.written, 4u);
  EXPECT_EQ(summary.notWritten, 0u);
  EXPECT_EQ(Files(), (std::vector<std::string>{"f-000000.raw", "f-000001.raw", "f-000002.raw",
                                               "f-000003.raw"}));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // The five zeros and one digit make the six-digit name, which works for up to ten frames.
    EXPECT_EQ(Contents("f-00000" + std::to_string(i) + ".raw"), frames[i]) << i;
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(FrameRecorderTest, AFullQueueCountsFramesNotWrittenAndReportsOnce) {
  RecorderOptions options = Reporting();
  options.queueFrames = 2;
  std::mutex gateMutex;
  std::condition_variable gateChanged;
  bool writing = false;
  bool open = false;
  options.beforeWrite = [&] {
    std::unique_lock lock(gateMutex);
    writing = true;
    gateChanged.notify_all();
    gateChanged.wait(lock, [&] { return open; });
  };
  FrameRecorder recorder(pattern, options);
  const std::vector<std::uint8_t> frame = Frame(88, 72, 9);
  Deliver(recorder, frame, 88, 72);
  {
    std::unique_lock lock(gateMutex);
    ASSERT_TRUE(gateChanged.wait_for(lock, std::chrono::seconds(20), [&] { return writing; }));
  }
  // One frame in the writer's hands, one queued, then the queue is full.
  for (int i = 0; i < 4; ++i) {
    Deliver(recorder, frame, 88, 72);
  }
  {
    std::lock_guard lock(gateMutex);
    open = true;
  }
  gateChanged.notify_all();
  const RecordSummary summary = recorder.Finish();
  EXPECT_EQ(summary.written, 2u);
  EXPECT_EQ(summary.notWritten, 3u);
  // The numbers follow delivery, so the gap shows which frames are missing.
  EXPECT_EQ(Files(), (std::vector<std::string>{"f-000000.raw", "f-000001.raw"}));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("frame 000002 not written: the writer is behind"), std::string::npos)
      << reports[0];
  EXPECT_EQ(launcher::FormatRecordSummary(summary), "record: 2 frames written, 3 not written");
  // And the figures count them, live and in the total.
  EXPECT_EQ(launcher::RecordedNotWritten(), std::optional<std::uint64_t>(3));
}

// A source that makes frames only when asked (a file, the unpaced sim) can
// wait: its reads are held back until the writer has room, and every frame
// is written.
TEST_F(FrameRecorderTest, APulledSourceWaitsForTheWriterAndLosesNoFrame) {
  RecorderOptions options = Reporting();
  options.queueFrames = 1;
  options.writers = 1;
  std::mutex gateMutex;
  std::condition_variable gateChanged;
  int writesBegun = 0;
  bool open = false;
  options.beforeWrite = [&] {
    std::unique_lock lock(gateMutex);
    ++writesBegun;
    gateChanged.notify_all();
    gateChanged.wait(lock, [&] { return open; });
  };
  FrameRecorder recorder(pattern, options);
  std::atomic<int> delivered{0};
  std::thread reader([&] {
    for (std::uint8_t seed = 0; seed < 6; ++seed) {
      Deliver(recorder, Frame(88, 72, seed), 88, 72, true);
      delivered.fetch_add(1);
    }
  });
  {
    // The writer holds frame 0, frame 1 takes the only slot, and the read of
    // frame 2 waits.
    std::unique_lock lock(gateMutex);
    ASSERT_TRUE(gateChanged.wait_for(lock, std::chrono::seconds(20), [&] { return writesBegun; }));
  }
  EXPECT_LE(delivered.load(), 2);
  EXPECT_EQ(launcher::RecordedNotWritten(), std::optional<std::uint64_t>(0));
  {
    std::lock_guard lock(gateMutex);
    open = true;
  }
  gateChanged.notify_all();
  reader.join();
  const RecordSummary summary = recorder.Finish();
  EXPECT_EQ(summary.written, 6u);
  EXPECT_EQ(summary.notWritten, 0u);
  for (std::uint8_t seed = 0; seed < 6; ++seed) {
    EXPECT_EQ(Contents("f-00000" + std::to_string(seed) + ".raw"), Frame(88, 72, seed)) << seed;
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(FrameRecorderTest, FailedWritesAreCountedReportedOnceAndLeaveNoPartialFile) {
  const std::vector<std::uint8_t> frame = Frame(88, 72, 5);
  // Not created here: the recorder is made with a folder that does not exist yet.
  const std::string sub = folder + "/sub";
  RecorderOptions options = Reporting();
  options.writers = 1;  // the frames in order, so the folder's return falls between them
  // Needs no lock, as the single writer is the only one to touch it; with more writers it would.
  int writes = 0;
  // The folder is gone for frames 0 and 1 and back for frame 2.
  options.beforeWrite = [&] {
    // The count goes up after the comparison, so the calls see 0, 1 and 2, and the folder appears
    // just before frame 2 is written.
    if (writes++ == 2) {
      ::mkdir(sub.c_str(), 0700);
    }
  };
  RecordSummary summary;
  {
    FrameRecorder recorder(sub + "/f-#.raw", options);
    for (int i = 0; i < 3; ++i) {
      Deliver(recorder, frame, 88, 72);
    }
    summary = recorder.Finish();
  }
  EXPECT_EQ(summary.written, 1u);
  EXPECT_EQ(summary.notWritten, 2u);
  std::ifstream written(sub + "/f-000002.raw", std::ios::binary);
  EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(written),
                                      std::istreambuf_iterator<char>()),
            frame);
  std::remove((sub + "/f-000002.raw").c_str());
  // rmdir succeeds only on an empty folder, so once the frame's file is removed this proves that
  // no temporary file stayed behind.
  EXPECT_EQ(::rmdir(sub.c_str()), 0) << "something besides the frame was left in the folder";
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("frame 000000 not written: cannot create"), std::string::npos)
      << reports[0];
}

TEST_F(FrameRecorderTest, PlantedLinksAreReplacedNeverFollowed) {
  // A shared folder may hold links planted at the names the recorder writes:
  // at the temporary name, at the final name, and a dangling one.
  const std::string victim = folder + "/victim";
  std::ofstream(victim) << "precious";
  // A frame is written under its final name plus .part first. Opening this name through the link
  // would overwrite the victim's contents.
  ASSERT_EQ(::symlink(victim.c_str(), (folder + "/f-000000.raw.part").c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), (folder + "/f-000001.raw").c_str()), 0);
  // The link's target does not exist, so creating a file through it would make one called absent,
  // which the last check looks for.
  ASSERT_EQ(::symlink((folder + "/absent").c_str(), (folder + "/f-000002.raw.part").c_str()), 0);
  const std::vector<std::vector<std::uint8_t>> frames = {Frame(88, 72, 1), Frame(88, 72, 2),
                                                         Frame(88, 72, 3)};
  FrameRecorder recorder(pattern, Reporting());
  for (const auto& frame : frames) {
    Deliver(recorder, frame, 88, 72);
  }
  const RecordSummary summary = recorder.Finish();
  EXPECT_EQ(summary.written, 3u);
  EXPECT_EQ(Contents("victim"),
            (std::vector<std::uint8_t>{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
  // The exact list shows that the .part names are gone and that no file called absent appeared.
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"f-000000.raw", "f-000001.raw", "f-000002.raw", "victim"}));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::string name = "f-00000" + std::to_string(i) + ".raw";
    struct stat status {};
    // lstat looks at the name itself; stat would follow a link that was still there and report the
    // plain file behind it.
    ASSERT_EQ(::lstat((folder + "/" + name).c_str(), &status), 0) << name;
    EXPECT_TRUE(S_ISREG(status.st_mode)) << name << " is not a plain file";
    EXPECT_EQ(Contents(name), frames[i]) << name;
  }
  EXPECT_FALSE(std::ifstream(folder + "/absent").good()) << "the dangling link was followed";
}

TEST_F(FrameRecorderTest, NumbersThatOutgrowTheirDigitsStopTheRecordingWithOneLine) {
  const std::vector<std::uint8_t> frame = Frame(16, 8, 3);
  FrameRecorder narrow(folder + "/n-##.raw", Reporting());
  // Numbers 0 to 99 fit the two digits and 100 to 104 do not, so at least five of the 105 frames
  // go unwritten.
  for (int i = 0; i < 105; ++i) {
    Deliver(narrow, frame, 16, 8);
  }
  const RecordSummary summary = narrow.Finish();
  // Some of the first hundred may have found the queue full; none after it
  // was written, and every frame is counted.
  EXPECT_EQ(summary.written + summary.notWritten, 105u);
  EXPECT_GE(summary.notWritten, 5u);
  const std::vector<std::string> files = Files();
  EXPECT_EQ(files.size(), summary.written);
  for (const std::string& name : files) {
    // A name as long as n-00.raw rules out a three-digit number such as n-100.raw.
    EXPECT_EQ(name.size(), std::string("n-00.raw").size()) << name;
  }
  std::size_t outgrown = 0;
  for (const std::string& line : reports) {
    // The reports may also hold a line about a full queue, so only the lines about the digits are
    // counted.
    if (line.find("outgrown the 2 digits") != std::string::npos) {
      ++outgrown;
      EXPECT_NE(line.find("recording stopped at frame 100"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(outgrown, 1u);
}

TEST_F(FrameRecorderTest, TheSummaryIsSaidOnceByTheOrderlyEndOrByTheImmediateStop) {
  const std::vector<std::uint8_t> frame = Frame(16, 8, 4);
  char line[160];
  {
    FrameRecorder recorder(pattern, Reporting());
    Deliver(recorder, frame, 16, 8);
    Deliver(recorder, frame, 16, 8);
    recorder.Finish();
    const std::size_t length = launcher::FormatRecordSummaryForImmediateStop(line, sizeof line);
    EXPECT_EQ(std::string(line, length), "record: 2 frames written, 0 not written\n");
    EXPECT_FALSE(launcher::TakeRecordSummaryTurn()) << "the summary was said twice";
  }
  {
    FrameRecorder recorder(pattern, Reporting());
    recorder.Finish();
    EXPECT_TRUE(launcher::TakeRecordSummaryTurn());
    EXPECT_EQ(launcher::FormatRecordSummaryForImmediateStop(line, sizeof line), 0u);
  }
}

TEST(FiguresLines, KeepTheirKeysInOrder) {
  launcher::RunFigures figures;
  figures.seconds = 2.004;
  figures.pictures = 60;
  figures.fps = 29.96;
  figures.camera = CameraFigures{60, 45, 15, 1280, 1024, CAMERA_FORMAT_YUV};
  figures.accounting.lost = 2;
  figures.accounting.skipped = 1;
  figures.accounting.corrupt = 3;
  // A source without capture times: every timing is "-".
  EXPECT_EQ(launcher::FormatFiguresLine(figures, false),
            "stats: time=2.00 pictures=60 fps=30.0 reads=60 delivered=45 empty=15 size=1280x1024 "
            "format=YUV lost=2 skipped=1 corrupt=3 interval_ms=- jitter_ms=- interval_max_ms=- "
            "latency_ms=- latency_max_ms=- rtp_lost=- wait_ms=- not_written=-"
            " repeated=0 frozen_max_ms=0.0 dark=0 first_frame_ms=- switch_ms=-");
  EXPECT_EQ(launcher::FormatFiguresLine(figures, true),
            "stats: total time=2.00 pictures=60 fps=30.0 reads=60 delivered=45 empty=15 "
            "size=1280x1024 format=YUV lost=2 skipped=1 corrupt=3 interval_ms=- jitter_ms=- "
            "interval_max_ms=- latency_ms=- latency_max_ms=- interval_p50_ms=- interval_p99_ms=- "
            "latency_p50_ms=- latency_p99_ms=- rtp_lost=- wait_ms=- not_written=-"
            " repeated=0 frozen_max_ms=0.0 dark=0 first_frame_ms=- switch_ms=-");
  EXPECT_EQ(launcher::FormatTitleFigures(figures), "1280x1024 YUV - 30.0 fps - 15 empty - 2 lost");

  // The live line shows the last second, the total the whole run; an RTP
  // source's packets lost, the worker's wait and the recorder's frames not
  // written come after today's keys.
  figures.accounting.rtp = true;
  figures.accounting.rtpLost = 7;
  figures.waitMs = 1.25;
  figures.notWritten = 4;
  figures.accounting.intervalLastSecond = {30, 33.333, 0.24, 34.1, 0, 0};
  figures.accounting.latencyLastSecond = {30, 12.44, 1.0, 15.0, 0, 0};
  figures.accounting.interval = {59, 33.4, 0.3, 40.0, 33.3, 39.0};
  figures.accounting.latency = {60, 13.0, 1.0, 20.0, 12.5, 19.9};
  EXPECT_EQ(launcher::FormatFiguresLine(figures, false),
            "stats: time=2.00 pictures=60 fps=30.0 reads=60 delivered=45 empty=15 size=1280x1024 "
            "format=YUV lost=2 skipped=1 corrupt=3 interval_ms=33.3 jitter_ms=0.2 "
            "interval_max_ms=34.1 latency_ms=12.4 latency_max_ms=15.0 rtp_lost=7 wait_ms=1.2 "
            "not_written=4"
            " repeated=0 frozen_max_ms=0.0 dark=0 first_frame_ms=- switch_ms=-");
  EXPECT_EQ(launcher::FormatFiguresLine(figures, true),
            "stats: total time=2.00 pictures=60 fps=30.0 reads=60 delivered=45 empty=15 "
            "size=1280x1024 format=YUV lost=2 skipped=1 corrupt=3 interval_ms=33.4 jitter_ms=0.3 "
            "interval_max_ms=40.0 latency_ms=13.0 latency_max_ms=20.0 interval_p50_ms=33.3 "
            "interval_p99_ms=39.0 latency_p50_ms=12.5 latency_p99_ms=19.9 rtp_lost=7 wait_ms=1.2 "
            "not_written=4"
            " repeated=0 frozen_max_ms=0.0 dark=0 first_frame_ms=- switch_ms=-");
  EXPECT_EQ(launcher::FormatTitleFigures(figures),
            "1280x1024 YUV - 30.0 fps - 15 empty - 2 lost - latency 12 ms");
  // A picture the screen shows only part of says so, once.
  figures.cropped = true;
  EXPECT_EQ(launcher::FormatTitleFigures(figures),
            "1280x1024 YUV - 30.0 fps - 15 empty - 2 lost - latency 12 ms - cropped");
  figures.cropped = false;

  // The content checks: the latest start and switch on the live line, the
  // longest in the total.
  figures.health.repeated = 3;
  figures.health.dark = 1;
  figures.health.frozenMaxMs = 66.66;
  figures.health.firstFrames = 2;
  figures.health.firstFrameMs = 41.24;
  figures.health.firstFrameMaxMs = 60;
  figures.health.switches = 1;
  figures.health.switchMs = 38;
  figures.health.switchMaxMs = 38;
  EXPECT_TRUE(launcher::FormatFiguresLine(figures, false)
                  .ends_with(" not_written=4 repeated=3 frozen_max_ms=66.7 dark=1 "
                             "first_frame_ms=41.2 switch_ms=38.0"));
  EXPECT_TRUE(launcher::FormatFiguresLine(figures, true)
                  .ends_with(" not_written=4 repeated=3 frozen_max_ms=66.7 dark=1 "
                             "first_frame_ms=60.0 switch_ms=38.0"));
  figures.health = {};

  figures.accounting = {};
  figures.camera = CameraFigures{3, 3, 0, 88, 72, CAMERA_FORMAT_RGB};
  EXPECT_EQ(launcher::FormatTitleFigures(figures), "88x72 RGB - 30.0 fps - 0 empty - 0 lost");
  figures.camera = CameraFigures{};
  EXPECT_EQ(launcher::FormatTitleFigures(figures), "0x0 none - 30.0 fps - 0 empty - 0 lost");
}

TEST(FiguresLines, ThePictureLineHasItsKeysInOrderAndDashesBeforeAnyFrame) {
  frame_checks::PictureFigures figures;
  EXPECT_EQ(launcher::FormatPictureLine(figures),
            "picture: luma_mean=- clip_low_pct=- clip_high_pct=- focus=- red_pct=- green_pct=- "
            "blue_pct=-");
  figures = {true, 118.44, 0, 1.25, 37.5, 12, 11.84, 12.06};
  EXPECT_EQ(launcher::FormatPictureLine(figures),
            "picture: luma_mean=118.4 clip_low_pct=0.0 clip_high_pct=1.2 focus=37.5 red_pct=12.0 "
            "green_pct=11.8 blue_pct=12.1");
  // expect finds them among the total's keys.
  launcher::RunFigures total;
  total.picture.figures = figures;
  const launcher::FiguresList keys = launcher::ListTotalFigures(total);
  EXPECT_EQ(keys.back(), (std::pair<std::string, std::string>{"blue_pct", "12.1"}));
}

TEST(FiguresLines, ListTheLineKeyByKey) {
  launcher::RunFigures figures;
  figures.camera = CameraFigures{4, 3, 1, 88, 72, CAMERA_FORMAT_YUV};
  const launcher::FiguresList total = launcher::ListFigures(figures, true);
  // The word total belongs to the line and not to the list, so it is put in by hand before the
  // keys.
  std::string line = "stats: total";
  for (const auto& [key, value] : total) {
    line += " " + key + "=" + value;
  }
  // Building the line from the list ties the two together: a key added, renamed or moved in only
  // one of them fails here.
  EXPECT_EQ(line, launcher::FormatFiguresLine(figures, true));
  // The total has four keys more: the 50th and 99th percentiles of interval and of latency.
  EXPECT_EQ(launcher::ListFigures(figures, false).size() + 4, total.size());
}

}  // namespace
