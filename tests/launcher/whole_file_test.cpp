// Files written whole: the target's name only ever holds a complete file,
// and whatever ends a write early leaves no part file behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "base/whole_file.h"

namespace {

using launcher::WholeFile;

class WholeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ::testing::TempDir() + "/whole_file_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }
  // Every name in the folder, one a line, sorted.
  std::string Names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      names.insert(entry.path().filename().string());
    }
    std::string list;
    for (const std::string& name : names) {
      list += name + "\n";
    }
    return list;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string folder_;
};

TEST_F(WholeFileTest, TheTargetHoldsTheOldFileUntilTheCommitAndTheNewOneAfter) {
  for (const WholeFile::PartName name :
       {WholeFile::PartName::Hidden, WholeFile::PartName::Suffix}) {
    const std::string target = PathOf("out.bin");
    std::ofstream(target) << "old";
    WholeFile file(target, name);
    ASSERT_TRUE(file.Create());
    ASSERT_TRUE(file.Write("new ", 4));
    ASSERT_TRUE(file.Write("bytes", 5));
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(std::filesystem::path(file.Part()).parent_path(), std::filesystem::path(folder_));
    EXPECT_TRUE(std::filesystem::exists(file.Part()));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Read(target), "new bytes");
    EXPECT_EQ(Names(), "out.bin\n");
  }
}

TEST_F(WholeFileTest, AnEndBeforeTheCommitOrAFailedRenameLeavesNoPartFile) {
  {
    WholeFile file(PathOf("dropped.bin"));
    ASSERT_TRUE(file.Create());
    ASSERT_TRUE(file.Write("half", 4));
  }
  EXPECT_EQ(Names(), "");
  // A folder of that name cannot be replaced by a file.
  std::filesystem::create_directory(PathOf("taken"));
  WholeFile file(PathOf("taken"));
  ASSERT_TRUE(file.Create());
  ASSERT_TRUE(file.Write("x", 1));
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(file.FailedStep(), WholeFile::Step::Commit);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(Names(), "taken\n");
}

TEST_F(WholeFileTest, APlantedPartFileIsReplacedNeverFollowed) {
  const std::string victim = PathOf("victim");
  std::ofstream(victim) << "keep";
  ASSERT_EQ(::symlink(victim.c_str(), PathOf("frame.raw.part").c_str()), 0);
  WholeFile file(PathOf("frame.raw"), WholeFile::PartName::Suffix, 0644);
  ASSERT_TRUE(file.Create()) << std::strerror(errno);
  ASSERT_TRUE(file.Write("frame", 5));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(Read(victim), "keep");
  EXPECT_EQ(Read(PathOf("frame.raw")), "frame");
  EXPECT_EQ(Names(), "frame.raw\nvictim\n");
}

TEST_F(WholeFileTest, AFolderThatCannotBeWrittenIsACreateFailure) {
  WholeFile file(PathOf("no/such/folder/x"));
  EXPECT_FALSE(file.Create());
  EXPECT_EQ(file.FailedStep(), WholeFile::Step::Create);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(launcher::WriteWholeFile(PathOf("no/such/folder/y"), "bytes"));
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
