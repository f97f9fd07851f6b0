// Threads: start at once, wait, exit codes, closing a running thread's
// handle, priorities and their host scheduling, and the creation fault.
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include <platform.h>
#include <platform_seams.h>

namespace {

// Starts threads with CreateThread and checks waits, exit codes, priorities, names and last
// errors. Where a thread has to be held at a known point it uses a Gate: the routine enters and
// blocks, the test waits for the entry, acts, and then opens the gate. Data shared with a thread
// lives on the test's stack, so a test waits for the thread, or for a flag the thread sets last,
// before returning. The fixture resets the platform around each test.
constexpr DWORD WAIT_BOUND_MS = 20000;
// GetExitCodeThread reports this while a thread runs, so a routine that returned 259 could not be
// told from a running one.
constexpr DWORD STILL_RUNNING_CODE = 259;

// A latch the test opens to let a thread routine finish.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  bool entered = false;

  // Runs on the started thread. It announces the entry, then blocks until Open; the wait releases
  // the mutex, so the test can take it. After the time limit it records a failure and returns, so
  // the thread still ends.
  void Enter() {
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    EXPECT_TRUE(
        changed.wait_for(lock, std::chrono::milliseconds(WAIT_BOUND_MS), [this] { return open; }));
  }
  // Returns at once if the thread has already entered, and false if it does not enter in time.
  bool WaitUntilEntered() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(WAIT_BOUND_MS),
                            [this] { return entered; });
  }
  // The flag is set under the mutex, so a thread about to sleep cannot miss it. Opening before the
  // entry also works, because Enter then finds the flag set.
  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// Returns 42, which differs from both the running code and the zero that exitCode starts with.
DWORD WaitAtGate(LPVOID parameter) {
  static_cast<Gate*>(parameter)->Enter();
  return 42;
}

class KernelThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ResetPlatform(); }
  void TearDown() override { platform::ResetPlatform(); }
};

TEST_F(KernelThreadsTest, RunsAtOnceAndKeepsItsExitCodeAfterEnding) {
  Gate gate;
  DWORD threadId = 0;
  const HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, &threadId);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(threadId, 0u);
  ASSERT_TRUE(gate.WaitUntilEntered()) << "the routine starts without anything else being called";
  EXPECT_EQ(platform::GetLiveObjectCounts().threads, 1u);

  // A zero timeout only polls. The gate is still shut, so the thread cannot have ended.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  DWORD exitCode = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &exitCode));
  EXPECT_EQ(exitCode, STILL_RUNNING_CODE);

  gate.Open();
  EXPECT_EQ(WaitForSingleObject(thread, WAIT_BOUND_MS), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "an ended thread stays signalled";
  ASSERT_TRUE(GetExitCodeThread(thread, &exitCode));
  EXPECT_EQ(exitCode, 42u);
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_EQ(platform::GetLiveObjectCounts().threads, 0u);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(GetExitCodeThread(thread, &exitCode));
}

TEST_F(KernelThreadsTest, ClosingTheHandleLeavesTheThreadRunning) {
  struct Run {
    Gate gate;
    std::atomic<bool> finished{false};
  } run;
  const HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID parameter) -> DWORD {
        auto* self = static_cast<Run*>(parameter);
        self->gate.Enter();
        // This is the routine's last access to run, so once the test sees the flag it may let run
        // go out of scope.
        self->finished = true;
        return 0;
      },
      &run, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(run.gate.WaitUntilEntered());
  EXPECT_TRUE(CloseHandle(thread));
  // The count follows open handles: it is zero here although the thread is still blocked at its
  // gate.
  EXPECT_EQ(platform::GetLiveObjectCounts().threads, 0u);
  EXPECT_FALSE(run.finished);
  run.gate.Open();
  // The thread now ends on its own and frees its own bookkeeping (the
  // sanitizer runs prove nothing is left); here it must simply finish.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_BOUND_MS);
  // The handle is closed and cannot be waited on, so the test polls the flag up to a deadline.
  while (!run.finished && std::chrono::steady_clock::now() < deadline) {
    Sleep(1);
  }
  EXPECT_TRUE(run.finished);
}

TEST_F(KernelThreadsTest, RefusesWhatItCannotStart) {
  struct Case {
    const char* name;
    LPTHREAD_START_ROUTINE routine;
    DWORD flags;
    bool injectFault;
    DWORD error;
  };
  const LPTHREAD_START_ROUTINE routine = [](LPVOID) -> DWORD { return 0; };
  // Each row has a single reason to fail; the third would start normally without its fault.
  const Case cases[] = {
      {"no routine", nullptr, 0, false, ERROR_INVALID_PARAMETER},
      {"suspended creation", routine, 0x4, false, ERROR_INVALID_PARAMETER},
      {"injected fault", routine, 0, true, ERROR_NOT_ENOUGH_MEMORY},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    if (each.injectFault) {
      // Armed right before the call it should fail, so the earlier rows do not use it up.
      platform::FailCalls(platform::Fault::CreateThread);
    }
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateThread(nullptr, 0, each.routine, nullptr, each.flags, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), each.error);
    EXPECT_EQ(platform::GetLiveObjectCounts().threads, 0u);
  }
  // FailCalls failed one call only.
  const HANDLE thread = CreateThread(nullptr, 0, routine, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, WAIT_BOUND_MS), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(thread));
}

TEST_F(KernelThreadsTest, PriorityIsKeptAndRangeChecked) {
  Gate gate;
  const HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  struct Case {
    int priority;
    BOOL accepted;
  };
  // Values inside 0 to 255 are accepted, and -1 and 256 fall just outside. The refused rows come
  // last, so they must all leave the 254 set before them.
  const Case cases[] = {{0, TRUE},   {1, TRUE},   {130, TRUE},  {251, TRUE},
                        {254, TRUE}, {-1, FALSE}, {256, FALSE}, {100000, FALSE}};
  // Tracks the last accepted value, which the getter must report after refused changes too.
  int expected = CeGetThreadPriority(thread);
  EXPECT_EQ(expected, 251) << "a new thread runs at the normal priority";
  for (const Case& each : cases) {
    SCOPED_TRACE(each.priority);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CeSetThreadPriority(thread, each.priority), each.accepted);
    if (each.accepted) {
      expected = each.priority;
    } else {
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(CeGetThreadPriority(thread), expected);
  }
  gate.Open();
  EXPECT_EQ(WaitForSingleObject(thread, WAIT_BOUND_MS), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(thread));

  // The value 100 is in range, so only the closed handle can cause this refusal.
  EXPECT_FALSE(CeSetThreadPriority(thread, 100));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(CeGetThreadPriority(thread), THREAD_PRIORITY_ERROR_RETURN);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// What the thread saw of its own host scheduling after lowering itself.
struct IdleProbe {
  std::atomic<int> policyAfterLowest{-1};
  std::atomic<int> niceAfterLowest{-100};
  std::atomic<int> priorityAfterLowest{-1};
  std::atomic<int> niceAfterNormal{-100};
};

DWORD LowerSelfToIdle(LPVOID parameter) {
  auto* probe = static_cast<IdleProbe*>(parameter);
  CeSetThreadPriority(GetCurrentThread(), 255);
  probe->policyAfterLowest = sched_getscheduler(0);
  probe->niceAfterLowest = getpriority(PRIO_PROCESS, 0);
  probe->priorityAfterLowest = CeGetThreadPriority(GetCurrentThread());
  CeSetThreadPriority(GetCurrentThread(), 251);
  probe->niceAfterNormal = getpriority(PRIO_PROCESS, 0);
  return 0;
}

// The lowest priority is below the normal one (nice 0) but in the host's
// ordinary class: a thread in the idle class is starved by any busy process.
TEST_F(KernelThreadsTest, LowestPriorityRunsTheThreadAtNiceTenInTheOrdinaryClass) {
  IdleProbe probe;
  const HANDLE thread = CreateThread(nullptr, 0, LowerSelfToIdle, &probe, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, WAIT_BOUND_MS), WAIT_OBJECT_0);
  EXPECT_EQ(probe.policyAfterLowest, SCHED_OTHER);
  EXPECT_EQ(probe.niceAfterLowest, 10);
  EXPECT_EQ(probe.priorityAfterLowest, 255);
  // Coming back up needs the host's permission; without it the thread stays.
  EXPECT_TRUE(probe.niceAfterNormal == 0 || probe.niceAfterNormal == 10) << probe.niceAfterNormal;
  EXPECT_TRUE(CloseHandle(thread));
}

TEST_F(KernelThreadsTest, OtherThreadsHandleLowersItOnTheHost) {
  struct Run {
    Gate lowered;
    std::atomic<int> policy{-1};
    std::atomic<int> nice{-100};
  } run;
  const HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID parameter) -> DWORD {
        auto* self = static_cast<Run*>(parameter);
        self->lowered.Enter();
        self->policy = sched_getscheduler(0);
        self->nice = getpriority(PRIO_PROCESS, 0);
        return 0;
      },
      &run, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(run.lowered.WaitUntilEntered());
  EXPECT_TRUE(CeSetThreadPriority(thread, 255));
  run.lowered.Open();
  ASSERT_EQ(WaitForSingleObject(thread, WAIT_BOUND_MS), WAIT_OBJECT_0);
  EXPECT_EQ(run.policy, SCHED_OTHER);
  EXPECT_EQ(run.nice, 10);
  EXPECT_TRUE(CloseHandle(thread));
}

// The test's own thread was not made by CreateThread, yet priority and exit-code calls must work
// on it through the pseudo-handle.
TEST_F(KernelThreadsTest, CurrentThreadPseudoHandleWorksOnThreadsThePlatformDidNotStart) {
  const HANDLE self = GetCurrentThread();
  EXPECT_EQ(self, GetCurrentThread());
  const int before = CeGetThreadPriority(self);
  EXPECT_NE(before, THREAD_PRIORITY_ERROR_RETURN);
  // A priority this high maps to ordinary host scheduling, so the test's own
  // thread is left as it was.
  EXPECT_TRUE(CeSetThreadPriority(self, 200));
  EXPECT_EQ(CeGetThreadPriority(self), 200);
  // Puts back the value read at the start, which the last check compares after the close.
  EXPECT_TRUE(CeSetThreadPriority(self, before));
  DWORD exitCode = 0;
  EXPECT_TRUE(GetExitCodeThread(self, &exitCode));
  // A thread that asks about itself is still running, so this is the only code it can get.
  EXPECT_EQ(exitCode, STILL_RUNNING_CODE);
  EXPECT_TRUE(CloseHandle(self)) << "closing the pseudo-handle is harmless";
  EXPECT_EQ(CeGetThreadPriority(self), before);
}

TEST_F(KernelThreadsTest, ResetGivesTheResettingThreadTheNormalPriorityBack) {
  // 240 differs from the normal 251, so the check fails if the reset leaves the priority alone.
  ASSERT_TRUE(CeSetThreadPriority(GetCurrentThread(), 240));
  platform::ResetPlatform();
  EXPECT_EQ(CeGetThreadPriority(GetCurrentThread()), 251);
}

TEST_F(KernelThreadsTest, ResetDropsThreadHandles) {
  const HANDLE thread = CreateThread(
      nullptr, 0, [](LPVOID) -> DWORD { return 7; }, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // The thread has ended before the reset, so the test is about the handle alone: it was valid
  // here and must be refused afterwards.
  ASSERT_EQ(WaitForSingleObject(thread, WAIT_BOUND_MS), WAIT_OBJECT_0);
  platform::ResetPlatform();
  EXPECT_EQ(platform::GetLiveObjectCounts().threads, 0u);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
}

TEST_F(KernelThreadsTest, LastErrorBelongsToEachThread) {
  SetLastError(ERROR_BUSY);
  // Starts at 1 because ERROR_SUCCESS is 0; the expected zero can then only have been stored by
  // the thread.
  std::atomic<DWORD> seenInThread{1};
  const HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID parameter) -> DWORD {
        static_cast<std::atomic<DWORD>*>(parameter)->store(GetLastError());
        // Sets a different error on the new thread; the creator must still read its own ERROR_BUSY
        // afterwards.
        SetLastError(ERROR_READ_FAULT);
        return 0;
      },
      &seenInThread, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, WAIT_BOUND_MS), WAIT_OBJECT_0);
  EXPECT_EQ(seenInThread, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  EXPECT_TRUE(CloseHandle(thread));
}

// The thread's own name as the host shows it to top -H and ps -L.
std::string OwnHostName() {
  std::ifstream comm("/proc/thread-self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Starts a thread that stores its own host name in seen, then waits for it, so the string is
// complete before it is returned.
std::string HostNameOfAThreadStartedNow() {
  std::string seen;
  const HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID parameter) -> DWORD {
        *static_cast<std::string*>(parameter) = OwnHostName();
        return 0;
      },
      &seen, 0, nullptr);
  EXPECT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, WAIT_BOUND_MS), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(thread));
  return seen;
}

// Started threads carry the name the launcher gave, cut to the host's 15
// bytes; without one, and after a reset, the name they inherit.
TEST_F(KernelThreadsTest, StartedThreadsCarryTheNameGivenOnTheHost) {
  // Read before any name is set, as the value to expect whenever no name applies.
  const std::string inherited = OwnHostName();
  ASSERT_FALSE(inherited.empty());
  struct Row {
    std::string given;
    std::string shown;
  };
  // The second name has 22 characters and keeps its first 15. The empty row follows two named
  // ones, so it also shows that an empty name removes the earlier setting.
  const Row rows[] = {
      {"csi-capture", "csi-capture"},
      {"a-name-of-twenty-chars", "a-name-of-twent"},
      {"", inherited},
  };
  for (const Row& row : rows) {
    platform::SetStartedThreadName(row.given);
    EXPECT_EQ(HostNameOfAThreadStartedNow(), row.shown) << row.given;
  }
  platform::SetStartedThreadName("worker");
  // The reset must forget "worker" before any thread has used it.
  platform::ResetPlatform();
  EXPECT_EQ(HostNameOfAThreadStartedNow(), inherited);
  EXPECT_EQ(OwnHostName(), inherited);  // the creating thread keeps its own
}

}  // namespace
