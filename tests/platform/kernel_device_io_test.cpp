// Stream-driver registry and device I/O: opening by name, buffers passed as
// given, refused handles, and the instance kept alive across a close.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <platform.h>
#include <platform_seams.h>
#include <stream_driver.h>

namespace {

// Runs the device calls against a probe driver defined here and checks both what the caller gets
// back and what reached the driver. The fixture registers the probe as PRB1: before each test;
// CreateFileW then leads to its Open, DeviceIoControl to IoControl with one of these codes, and
// closing the handle to Close. Open receives the probe as its context, but the other two receive
// just the instance value and find the probe through activeProbe, which must stay set while an
// instance is open. The counters are atomic and the gate has its own mutex, because one test keeps
// a call running on a second thread.
constexpr DWORD PROBE_ECHO = 1;    // copies min(in, out) bytes, reports the count
constexpr DWORD PROBE_SIZES = 2;   // writes inSize and outSize as two words when out has room
constexpr DWORD PROBE_GATE = 3;    // waits until the test opens the gate
constexpr DWORD PROBE_REFUSE = 4;  // FALSE with ERROR_NOT_SUPPORTED
constexpr DWORD PROBE_REFUSE_SILENTLY = 5;  // FALSE without a last error
// Must not be zero, since Open returns 0 to refuse.
constexpr DWORD_PTR PROBE_INSTANCE = 0x5151;
// Limits both gate waits, so a missing signal ends in a failed check rather than a hang.
constexpr auto WAIT_BOUND = std::chrono::seconds(20);

// What the probe driver saw; one per test, reached through the context.
struct ProbeDriver {
  std::atomic<int> opens{0};
  std::atomic<int> closes{0};
  std::atomic<int> calls{0};
  std::atomic<bool> refuseOpen{false};
  // The last buffer addresses are kept for comparison only; nothing reads through them after the
  // call.
  std::atomic<const BYTE*> lastIn{nullptr};
  std::atomic<BYTE*> lastOut{nullptr};
  // Guards insideGate and gateOpen. Both changes are announced through gateChanged, so each waiter
  // checks its own flag.
  std::mutex gateMutex;
  std::condition_variable gateChanged;
  bool insideGate = false;
  bool gateOpen = false;

  // A refusal sets the last error and returns 0 without counting, so opens holds successful opens
  // only.
  static DWORD_PTR Open(void* context, DWORD, DWORD) {
    auto* self = static_cast<ProbeDriver*>(context);
    if (self->refuseOpen) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    ++self->opens;
    return PROBE_INSTANCE;
  }
  static BOOL Close(DWORD_PTR instance);
  static BOOL IoControl(DWORD_PTR instance, DWORD code, const BYTE* in, DWORD inSize, BYTE* out,
                        DWORD outSize, DWORD* bytesReturned);

  // The table carries this probe's address as the context, so the probe has to outlive the
  // registration.
  STREAM_DRIVER Table() { return STREAM_DRIVER{this, Open, Close, IoControl}; }
};

// The driver entry points get only the instance value, so the probe of the
// running test is reached through this pointer.
ProbeDriver* activeProbe = nullptr;

// Counts a close only when the instance value is the one Open returned; a wrong value would show
// up as a missing close.
BOOL ProbeDriver::Close(DWORD_PTR instance) {
  if (instance == PROBE_INSTANCE) {
    ++activeProbe->closes;
  }
  return TRUE;
}

// Counts the call and records the buffers before looking at the code, so refused codes are counted
// too. The echo and size codes write through bytesReturned without a null check, so
// DeviceIoControl has to hand over a valid pointer even when its own caller passes none.
BOOL ProbeDriver::IoControl(DWORD_PTR instance, DWORD code, const BYTE* in, DWORD inSize, BYTE* out,
                            DWORD outSize, DWORD* bytesReturned) {
  ProbeDriver& self = *activeProbe;
  EXPECT_EQ(instance, PROBE_INSTANCE);
  ++self.calls;
  self.lastIn = in;
  self.lastOut = out;
  switch (code) {
    case PROBE_ECHO: {
      // The smaller size bounds both the read and the write: 5 bytes in and 3 out copy 3.
      const DWORD count = inSize < outSize ? inSize : outSize;
      for (DWORD i = 0; i < count; ++i) {
        out[i] = in[i];
      }
      *bytesReturned = count;
      return TRUE;
    }
    case PROBE_SIZES:
      // With less room nothing is written and the call still succeeds, so tests can use this code
      // with no buffers at all.
      if (outSize >= 8) {
        const DWORD words[2] = {inSize, outSize};
        for (int i = 0; i < 8; ++i) {
          out[i] = reinterpret_cast<const BYTE*>(words)[i];
        }
        *bytesReturned = 8;
      }
      return TRUE;
    case PROBE_GATE: {
      // The wait releases this mutex, which lets the test see insideGate and later set gateOpen
      // while the call is blocked here.
      std::unique_lock lock(self.gateMutex);
      self.insideGate = true;
      self.gateChanged.notify_all();
      const bool opened =
          self.gateChanged.wait_for(lock, WAIT_BOUND, [&] { return self.gateOpen; });
      EXPECT_TRUE(opened);
      return TRUE;
    }
    case PROBE_REFUSE_SILENTLY:
      return FALSE;
    // PROBE_REFUSE has no case of its own and ends here, together with unknown codes.
    default:
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
  }
}

class KernelDeviceIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    activeProbe = &probe;
    const STREAM_DRIVER table = probe.Table();
    ASSERT_TRUE(ActivateStreamDriver(L"PRB1:", &table));
  }
  // The reset comes first because it closes instances still open, and Close goes through
  // activeProbe. Clearing the pointer earlier would make that a null access.
  void TearDown() override {
    platform::ResetPlatform();
    activeProbe = nullptr;
  }

  static HANDLE OpenProbe() {
    return CreateFileW(L"PRB1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
  }

  ProbeDriver probe;
};

TEST_F(KernelDeviceIoTest, OpensRegisteredNamesOnly) {
  const HANDLE device = OpenProbe();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(probe.opens, 1);
  EXPECT_EQ(platform::GetLiveObjectCounts().files, 1u);

  // Clears the last error so that the code checked below must come from the failing open.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(CreateFileW(L"XXX1:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  EXPECT_TRUE(CloseHandle(device));
  EXPECT_EQ(probe.closes, 1);
  EXPECT_EQ(platform::GetLiveObjectCounts().files, 0u);
}

TEST_F(KernelDeviceIoTest, RefusedOpenPassesTheDriversError) {
  probe.refuseOpen = true;
  EXPECT_EQ(OpenProbe(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(platform::GetLiveObjectCounts().files, 0u);
}

TEST_F(KernelDeviceIoTest, RegistryRefusesDuplicatesAndForgetsRemovedNames) {
  const STREAM_DRIVER table = probe.Table();
  EXPECT_FALSE(ActivateStreamDriver(L"PRB1:", &table));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // The table lacks a Close entry and uses a free name, so the missing entry is the only reason to
  // refuse it.
  const STREAM_DRIVER incomplete{&probe, ProbeDriver::Open, nullptr, ProbeDriver::IoControl};
  EXPECT_FALSE(ActivateStreamDriver(L"PRB2:", &incomplete));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  const HANDLE device = OpenProbe();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // Removes the name while a handle is open. A second removal and a new open must then both fail
  // with ERROR_FILE_NOT_FOUND.
  EXPECT_TRUE(DeactivateStreamDriver(L"PRB1:"));
  EXPECT_FALSE(DeactivateStreamDriver(L"PRB1:"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(OpenProbe(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A handle opened before the removal keeps working until it is closed.
  EXPECT_TRUE(DeviceIoControl(device, PROBE_SIZES, nullptr, 0, nullptr, 0, nullptr, nullptr));
  EXPECT_TRUE(CloseHandle(device));
  // The close still reached the driver although its name was already gone.
  EXPECT_EQ(probe.closes, 1);
}

TEST_F(KernelDeviceIoTest, BuffersAndSizesReachTheDriverAsGiven) {
  const HANDLE device = OpenProbe();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  std::array<BYTE, 5> in{1, 2, 3, 4, 5};
  std::array<BYTE, 12> out{};
  // Preset to a value the driver does not report, so a count that was not written is noticed.
  DWORD returned = 0xDEAD;
  ASSERT_TRUE(
      DeviceIoControl(device, PROBE_SIZES, in.data(), 5, out.data(), 12, &returned, nullptr));
  EXPECT_EQ(probe.lastIn.load(), in.data());
  EXPECT_EQ(probe.lastOut.load(), out.data());
  EXPECT_EQ(returned, 8u);
  // Sizes 5 and 12 as two little-endian words; the last four bytes stay zero because the driver
  // wrote just 8.
  const std::array<BYTE, 12> expected{5, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(out, expected);

  // min(5, 3) copies three bytes, and out[3] keeps the zero left by the previous call.
  ASSERT_TRUE(DeviceIoControl(device, PROBE_ECHO, in.data(), 5, out.data(), 3, &returned, nullptr));
  EXPECT_EQ(returned, 3u);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(out[3], 0) << "the driver was given 3 bytes of output";
  // No returned-count pointer is fine.
  EXPECT_TRUE(DeviceIoControl(device, PROBE_ECHO, in.data(), 5, out.data(), 5, nullptr, nullptr));

  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(DeviceIoControl(device, PROBE_REFUSE, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  // The count held 3 from the echo and the probe does not touch it when refusing, so the zero
  // comes from DeviceIoControl itself.
  EXPECT_EQ(returned, 0u);
  EXPECT_FALSE(
      DeviceIoControl(device, PROBE_REFUSE_SILENTLY, nullptr, 0, nullptr, 0, nullptr, nullptr));
  // The last error still held ERROR_NOT_SUPPORTED from the call before, so a stale code must not
  // be passed off as the reason.
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE) << "a refusal always has a reason";
  SetLastError(ERROR_BUSY);
  EXPECT_TRUE(DeviceIoControl(device, PROBE_SIZES, nullptr, 0, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_BUSY) << "a call that succeeds leaves the last error alone";
  EXPECT_TRUE(CloseHandle(device));
}

TEST_F(KernelDeviceIoTest, NullBufferWithASizeIsRefusedBeforeTheDriver) {
  const HANDLE device = OpenProbe();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  BYTE byte = 0;
  struct Case {
    const char* name;
    LPVOID in;
    DWORD inSize;
    LPVOID out;
    DWORD outSize;
  };
  // Each case pairs one bad buffer with one good one, so only the null pointer with a size can
  // cause the refusal.
  const Case cases[] = {
      {"null input with size", nullptr, 4, &byte, 1},
      {"null output with size", &byte, 1, nullptr, 16},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    const int callsBefore = probe.calls;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(DeviceIoControl(device, PROBE_ECHO, each.in, each.inSize, each.out, each.outSize,
                                 nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // An unchanged call count shows that the driver was not entered.
    EXPECT_EQ(probe.calls, callsBefore);
  }
  EXPECT_TRUE(CloseHandle(device));
}

TEST_F(KernelDeviceIoTest, ClosedUnknownAndWrongKindHandlesAreRefused) {
  const HANDLE closed = OpenProbe();
  ASSERT_NE(closed, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(closed));
  // The freed slot is taken again; the old value must still be refused.
  const HANDLE reopened = OpenProbe();
  ASSERT_NE(reopened, INVALID_HANDLE_VALUE);
  const HANDLE thread = CreateThread(
      nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);

  struct Case {
    const char* name;
    HANDLE handle;
  };
  // The thread handle is live and the pseudo-handle is valid for thread calls, so those two must
  // be refused for their kind and not for being stale.
  const Case cases[] = {
      {"closed", closed},
      {"null", nullptr},
      {"invalid value", INVALID_HANDLE_VALUE},
      {"made up", reinterpret_cast<HANDLE>(std::uintptr_t{0x1234})},
      {"made-up file slot",
       reinterpret_cast<HANDLE>((std::uintptr_t{1} << 48) | (std::uintptr_t{1} << 24) | 77)},
      {"thread handle", thread},
      {"current-thread pseudo-handle", GetCurrentThread()},
  };
  BYTE byte = 0;
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    const int callsBefore = probe.calls;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(DeviceIoControl(each.handle, PROBE_ECHO, &byte, 1, &byte, 1, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(probe.calls, callsBefore);
  }
  // Leaves out the thread handle, which is closed properly below, and the pseudo-handle, which
  // thread calls accept.
  const HANDLE neverClosable[] = {closed, nullptr, INVALID_HANDLE_VALUE,
                                  reinterpret_cast<HANDLE>(std::uintptr_t{0x1234})};
  for (HANDLE handle : neverClosable) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(CloseHandle(handle));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(probe.closes, 1) << "only the one real close reached the driver";
  EXPECT_EQ(WaitForSingleObject(reopened, 0), WAIT_FAILED) << "a file is not a thread";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_TRUE(CloseHandle(reopened));
  EXPECT_FALSE(CloseHandle(reopened));
}

// Blocks a call inside the driver on a second thread, closes the handle meanwhile, and checks that
// the driver's Close waits for that call to return.
TEST_F(KernelDeviceIoTest, CloseDuringACallClosesTheDriverOnlyAfterTheCallReturns) {
  const HANDLE device = OpenProbe();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  std::atomic<BOOL> callResult{FALSE};
  std::thread caller([&] {
    callResult = DeviceIoControl(device, PROBE_GATE, nullptr, 0, nullptr, 0, nullptr, nullptr);
  });
  {
    // The close must not happen before the call is inside the driver, or the call itself could be
    // refused for a closed handle.
    std::unique_lock lock(probe.gateMutex);
    ASSERT_TRUE(probe.gateChanged.wait_for(lock, WAIT_BOUND, [&] { return probe.insideGate; }));
  }
  EXPECT_TRUE(CloseHandle(device));
  EXPECT_EQ(probe.closes, 0) << "the call in progress still uses the instance";
  // The instance is still alive for the blocked call, but its handle already refuses new ones.
  EXPECT_FALSE(DeviceIoControl(device, PROBE_SIZES, nullptr, 0, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  {
    // The flag changes under the mutex, so the driver cannot miss it between testing the flag and
    // going to sleep.
    std::lock_guard lock(probe.gateMutex);
    probe.gateOpen = true;
  }
  probe.gateChanged.notify_all();
  // The join makes sure DeviceIoControl has returned; by then the delayed close must have
  // happened.
  caller.join();
  EXPECT_TRUE(callResult);
  EXPECT_EQ(probe.closes, 1);
}

TEST_F(KernelDeviceIoTest, ResetClosesOpenInstancesThroughTheirDriver) {
  // Both handles are dropped on purpose, which leaves the reset as the only thing that can close
  // them.
  ASSERT_NE(OpenProbe(), INVALID_HANDLE_VALUE);
  ASSERT_NE(OpenProbe(), INVALID_HANDLE_VALUE);
  platform::ResetPlatform();
  EXPECT_EQ(probe.closes, 2);
  EXPECT_EQ(platform::GetLiveObjectCounts().files, 0u);
  EXPECT_EQ(OpenProbe(), INVALID_HANDLE_VALUE) << "the reset forgets the drivers";
}

}  // namespace
