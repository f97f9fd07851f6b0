// The run's files as one table: every output against every other row (the
// script, the camera's file, the debug file, the frame log, the report, the
// record pattern's names), by device and inode or, for a file not made yet,
// by folder and name; terminals and /dev/null may serve several. The frame
// log and the report check the single files themselves when they open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "options/launcher_options.h"
#include "options/record_pattern.h"
#include "outputs/frame_recorder.h"
#include "outputs/output_paths.h"

namespace {

using launcher::CameraKind;
using launcher::DebugTarget;
using launcher::LauncherOptions;

class OutputPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = ::testing::TempDir() + "/paths_" + std::to_string(::getpid());
    ::mkdir(folder.c_str(), 0700);
    std::ofstream(folder + "/script.txt") << "close\n";
    std::ofstream(folder + "/camera.raw") << "xxxx";
    ::symlink((folder + "/camera.raw").c_str(), (folder + "/link.raw").c_str());
  }
  void TearDown() override {
    for (const char* name : {"script.txt", "camera.raw", "link.raw"}) {
      ::unlink((folder + "/" + name).c_str());
    }
    ::rmdir(folder.c_str());
  }
  std::string folder;
};

struct PathCase {
  const char* name;
  const char* debug;     // "" none
  const char* frameLog;  // "" none
  const char* report;    // "" none
  const char* record;    // "" none
  const char* expected;  // "" accepted; else a part of the message
};

TEST_F(OutputPathsTest, EveryOutputIsCheckedAgainstEveryOtherRow) {
  const PathCase cases[] = {
      {"all apart", "d.txt", "log.csv", "r.svg", "f-#.yuv", ""},
      {"debug is the script", "script.txt", "", "", "",
       "--debug=@/script.txt: is the same file as --script="},
      {"debug through a link to the camera's file", "link.raw", "", "", "",
       "is the same file as --camera=raw:"},
      // The frame log and the report refuse the other single files themselves, when they open.
      {"frame log is the camera's file: its own check", "", "camera.raw", "", "", ""},
      {"frame log is a recorded frame", "", "f-000001.yuv", "", "f-#.yuv",
       "--frame-log=@/f-000001.yuv: is one of the files --record="},
      {"debug is a recorded frame", "f-000003.yuv", "", "", "f-#.yuv",
       "--debug=@/f-000003.yuv: is one of the files --record="},
      {"report is a frame's part file", "", "", "f-12.yuv.part", "f-##.yuv",
       "is one of the files --record="},
      {"a name the pattern cannot write", "f-0003.yuv", "", "", "f-#.yuv", ""},
      {"frame log and report, neither made yet: their own check", "", "out.x", "out.x", "", ""},
      {"standard output as the frame log", "", "-", "r.svg", "", ""},
      {"/dev/null twice", "/dev/null", "/dev/null", "", "", ""},
  };
  for (const PathCase& each : cases) {
    SCOPED_TRACE(each.name);
    auto in = [&](const char* path) {
      const std::string text = path;
      if (text.empty() || text == "-" || text[0] == '/') {
        return text;
      }
      return folder + "/" + text;
    };
    LauncherOptions options;
    options.scriptPath = folder + "/script.txt";
    options.camera.kind = CameraKind::Raw;
    options.camera.raw.path = folder + "/camera.raw";
    if (*each.debug) {
      options.debug = DebugTarget::File;
      options.debugPath = in(each.debug);
    }
    options.frameLogPath = in(each.frameLog);
    options.reportPath = in(each.report);
    options.recordPattern = in(each.record);
    const int scriptFd = ::open(options.scriptPath.c_str(), O_RDONLY | O_CLOEXEC);
    std::string error;
    const bool accepted = launcher::CheckOutputPaths(options, scriptFd, &error);
    ::close(scriptFd);
    std::string expected = each.expected;
    if (const auto at = expected.find('@'); at != std::string::npos) {
      expected.replace(at, 1, folder);
    }
    if (expected.empty()) {
      EXPECT_TRUE(accepted) << error;
    } else {
      EXPECT_FALSE(accepted);
      EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
  }
}

TEST(RecordFileNames, AreTheFramesOfThePatternWithTheirDigitsAndTheirPartFiles) {
  struct NameCase {
    const char* pattern;
    const char* name;
    bool written;
  };
  const NameCase cases[] = {
      {"out/f-#.yuv", "f-000000.yuv", true},
      {"out/f-#.yuv", "f-999999.yuv.part", true},
      {"out/f-#.yuv", "f-00000.yuv", false},
      {"out/f-#.yuv", "f-0000000.yuv", false},
      {"out/f-#.yuv", "f-00000a.yuv", false},
      {"out/f-#.yuv", "g-000000.yuv", false},
      {"f-##", "f-42", true},
      {"f-##", "f-42.part", true},
      {"f-##", "f-42.yuv", false},
      {"a#/f-#-#.raw", "f-000001-#.raw", true},
  };
  for (const NameCase& each : cases) {
    EXPECT_EQ(launcher::IsRecordFileName(each.pattern, each.name), each.written)
        << each.pattern << " " << each.name;
  }
}

}  // namespace
