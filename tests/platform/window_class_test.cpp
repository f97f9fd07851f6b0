// Window classes: registration and its refusals, the predefined BUTTON class,
// lookup by name or atom, and what a reset keeps.
#include "window_test_helpers.h"

namespace {

using windowtest::Recorder;
using windowtest::RegisterTestClass;
using windowtest::TEST_CLASS;

// Registers window classes from good and bad records and judges the outcome by the returned atom,
// the last error and whether windows can then be created from the class. The cases lean on the
// base fixture having registered TEST_CLASS already, which is why registering it again is refused.
// A reset takes that class away, so the last test registers it anew before it makes windows.
class WindowClassTest : public windowtest::WindowTest {};

struct RefusedClass {
  const char* name;
  // When true, a null pointer goes to RegisterClassW, and procedure and className play no part.
  bool nullRecord;
  WNDPROC procedure;
  LPCWSTR className;
  DWORD error;
};

TEST_F(WindowClassTest, RefusedRegistrationsReturnZeroAndSayWhy) {
  const RefusedClass cases[] = {
      {"no record", true, Recorder::Procedure, L"A", ERROR_INVALID_PARAMETER},
      {"no procedure", false, nullptr, L"A", ERROR_INVALID_PARAMETER},
      {"no name", false, Recorder::Procedure, nullptr, ERROR_INVALID_PARAMETER},
      {"empty name", false, Recorder::Procedure, L"", ERROR_INVALID_PARAMETER},
      {"same name again", false, Recorder::Procedure, TEST_CLASS, ERROR_CLASS_ALREADY_EXISTS},
      {"same name in other case", false, Recorder::Procedure, L"testClass",
       ERROR_CLASS_ALREADY_EXISTS},
      {"the predefined button", false, Recorder::Procedure, L"BUTTON", ERROR_CLASS_ALREADY_EXISTS},
  };
  for (const RefusedClass& refused : cases) {
    SCOPED_TRACE(refused.name);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = refused.procedure;
    windowClass.lpszClassName = refused.className;
    // Cleared for each case, so an error left by the case before cannot pass for this one's.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(RegisterClassW(refused.nullRecord ? nullptr : &windowClass), 0);
    EXPECT_EQ(GetLastError(), refused.error);
  }
}

TEST_F(WindowClassTest, RegisteredClassesHaveDistinctAtomsAndCanBeNamedByThem) {
  const ATOM first = RegisterTestClass(L"FIRST");
  const ATOM second = RegisterTestClass(L"SECOND");
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  EXPECT_NE(first, second);
  // The atom travels in the class name parameter, as a small integer cast to a pointer, with no
  // string behind it.
  HWND byAtom = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(second)),
                                L"x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(byAtom, nullptr);
  EXPECT_EQ(platform::ListWindows()[0].className, L"SECOND");
  // Names are matched without regard to case.
  EXPECT_NE(CreateWindowExW(0, L"first", L"y", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
}

TEST_F(WindowClassTest, RegistrationFaultFailsOnceThenTheClassCanBeRegistered) {
  // Armed for one call: the first registration below returns 0, and the second, with the same
  // name, shows that the failed one left no class behind.
  platform::FailCalls(platform::Fault::RegisterClass);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(RegisterTestClass(L"CSICLASS"), 0);
  EXPECT_NE(GetLastError(), ERROR_SUCCESS);
  EXPECT_NE(RegisterTestClass(L"CSICLASS"), 0);
}

TEST_F(WindowClassTest, ResetDropsRegisteredClassesAndKeepsTheButton) {
  platform::ResetPlatform();
  EXPECT_EQ(windowtest::CreateMainWindow(), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  ASSERT_NE(RegisterTestClass(), 0);
  HWND main = windowtest::CreateMainWindow();
  ASSERT_NE(main, nullptr);
  EXPECT_NE(windowtest::CreateButton(main, L"+", 205, 2, 15, 20, 5), nullptr);
}

}  // namespace
