// Opening host libraries while the program runs: a function found is the
// library's own, and what is missing is named with what to install.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <runtime_library.h>

namespace {

// Opens the zlib library through RuntimeLibrary, looks up a function and calls it, then checks the
// error text for a library and a function that do not exist. Open has to succeed before Find can.
// The package name passed to Open is what the message tells the user to install.
TEST(RuntimeLibrary, FindsAFunctionThatWorks) {
  platform::RuntimeLibrary library;
  std::string error;
  ASSERT_TRUE(library.Open("libz.so.1", "zlib1g", &error)) << error;
  const char* (*zlibVersion)() = nullptr;
  ASSERT_TRUE(library.Find("zlibVersion", zlibVersion, &error)) << error;
  ASSERT_NE(zlibVersion, nullptr);
  EXPECT_EQ(zlibVersion()[0], '1');
  EXPECT_TRUE(library.Open("libz.so.1", "zlib1g", &error)) << "opening twice";
}

TEST(RuntimeLibrary, NamesWhatIsMissing) {
  std::string error;
  platform::RuntimeLibrary absent;
  EXPECT_FALSE(absent.Open("libcsi-no-such-library.so.9", "csi-no-such-package", &error));
  EXPECT_NE(error.find("cannot load libcsi-no-such-library.so.9"), std::string::npos) << error;
  EXPECT_NE(error.find("install the Debian package csi-no-such-package"), std::string::npos)
      << error;
  EXPECT_FALSE(absent.IsOpen());
  // Starts null and must still be null after the failed lookups, so a caller cannot jump to a
  // stray address.
  void (*function)() = nullptr;
  EXPECT_FALSE(absent.Find("anything", function, &error));

  platform::RuntimeLibrary zlib;
  ASSERT_TRUE(zlib.Open("libz.so.1", "zlib1g", &error)) << error;
  // This library is open, so only the unknown function name can make the lookup fail.
  EXPECT_FALSE(zlib.Find("csiNoSuchFunction", function, &error));
  EXPECT_EQ(function, nullptr);
  EXPECT_NE(error.find("cannot find csiNoSuchFunction in libz.so.1"), std::string::npos) << error;
}

}  // namespace
