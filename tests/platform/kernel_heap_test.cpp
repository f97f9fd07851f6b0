// LocalAlloc and LocalFree: zeroing, live-block counts, foreign and repeated
// frees, the allocation fault and the reset.
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include <platform.h>
#include <platform_seams.h>

namespace {

// Checks LocalAlloc and LocalFree through the returned pointer, the last error and the count of
// live blocks. LocalFree answers null when it freed the block and gives the pointer back when it
// refused, so tests compare its result with one or the other. The fixture resets the platform
// before and after each test, which starts the count at zero and frees blocks that a test leaves
// behind. Faults are armed before the allocation they should fail.
class KernelHeapTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ResetPlatform(); }
  void TearDown() override { platform::ResetPlatform(); }
};

TEST_F(KernelHeapTest, BlocksAreCountedWhileLive) {
  // Even size 0 must give a non-null block that counts as live.
  const std::size_t sizes[] = {0, 1, 7, 4096, 0x280000};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const HLOCAL block = LocalAlloc(LPTR, size);
    ASSERT_NE(block, nullptr);
    const auto* bytes = static_cast<const BYTE*>(block);
    for (std::size_t i = 0; i < size; ++i) {
      ASSERT_EQ(bytes[i], 0) << "LPTR zero-fills, at " << i;
    }
    std::memset(block, 0xA5, size);  // the whole block is writable
    EXPECT_EQ(platform::GetLiveObjectCounts().heapBlocks, 1u);
    EXPECT_EQ(LocalFree(block), nullptr);
    EXPECT_EQ(platform::GetLiveObjectCounts().heapBlocks, 0u);
  }
  // The contents are not checked here, since zero-filling belongs to LPTR.
  const HLOCAL fixed = LocalAlloc(LMEM_FIXED, 64);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(LocalFree(fixed), nullptr);
}

TEST_F(KernelHeapTest, RefusesToFreeWhatItDidNotHandOut) {
  EXPECT_EQ(LocalFree(nullptr), nullptr) << "freeing NULL is harmless";

  const HLOCAL block = LocalAlloc(LPTR, 16);
  ASSERT_NE(block, nullptr);
  int onTheStack = 0;
  void* fromMalloc = std::malloc(8);
  // The last entry points inside a live block, so lying within known memory is not enough; it must
  // be the block's start.
  void* const foreign[] = {&onTheStack, fromMalloc, static_cast<BYTE*>(block) + 1};
  for (void* pointer : foreign) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(LocalFree(pointer), pointer);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  std::free(fromMalloc);
  // None of the refused frees may have released the real block.
  EXPECT_EQ(platform::GetLiveObjectCounts().heapBlocks, 1u);

  EXPECT_EQ(LocalFree(block), nullptr);
  SetLastError(ERROR_SUCCESS);
  // Nothing was allocated in between, so the address cannot have been handed out again and the
  // refusal is certain to be for a freed block.
  EXPECT_EQ(LocalFree(block), block) << "a second free is refused";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(KernelHeapTest, RefusesUnknownFlagsAndImpossibleSizes) {
  SetLastError(ERROR_SUCCESS);
  // The size is ordinary, so the flag value alone causes the refusal.
  EXPECT_EQ(LocalAlloc(0x0002, 16), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(ERROR_SUCCESS);
  // The cast gives the largest size_t, where adding even one byte of bookkeeping would wrap round
  // to a small size.
  EXPECT_EQ(LocalAlloc(LPTR, static_cast<std::size_t>(-1)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(platform::GetLiveObjectCounts().heapBlocks, 0u);
}

TEST_F(KernelHeapTest, InjectedFaultFailsTheChosenCalls) {
  // Let one call through, fail the next two, then succeed again.
  platform::FailCalls(platform::Fault::LocalAlloc, 1, 2);
  // One call passes, calls two and three fail, and from the fourth on the fault is used up.
  const bool expectSuccess[] = {true, false, false, true, true};
  for (bool succeeds : expectSuccess) {
    SetLastError(ERROR_SUCCESS);
    const HLOCAL block = LocalAlloc(LPTR, 32);
    EXPECT_EQ(block != nullptr, succeeds);
    if (!succeeds) {
      EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    }
    // After a failed allocation this frees null, which does nothing.
    LocalFree(block);
  }
  // This predicate fails each call until it is replaced, unlike the counted fault above.
  platform::SetFault(platform::Fault::LocalAlloc, [] { return true; });
  EXPECT_EQ(LocalAlloc(LPTR, 1), nullptr);
  platform::SetFault(platform::Fault::LocalAlloc, {});
  const HLOCAL block = LocalAlloc(LPTR, 1);
  EXPECT_NE(block, nullptr) << "an empty predicate removes the fault";
  LocalFree(block);
  // The fault is armed and cleared before any allocation, so the next one must succeed.
  platform::FailCalls(platform::Fault::LocalAlloc);
  platform::ClearFaults();
  EXPECT_NE(LocalAlloc(LPTR, 1), nullptr)
      << "cleared faults fail nothing; the reset frees the block";
}

TEST_F(KernelHeapTest, FaultsOfOneKindLeaveOthersAlone) {
  platform::SetFault(platform::Fault::CreateThread, [] { return true; });
  const HLOCAL block = LocalAlloc(LPTR, 8);
  EXPECT_NE(block, nullptr);
  LocalFree(block);
}

TEST_F(KernelHeapTest, ResetFreesEveryLiveBlock) {
  // The pointers are not kept, so nothing but the reset can free these two blocks.
  ASSERT_NE(LocalAlloc(LPTR, 100), nullptr);
  ASSERT_NE(LocalAlloc(LMEM_FIXED, 200), nullptr);
  EXPECT_EQ(platform::GetLiveObjectCounts().heapBlocks, 2u);
  platform::ResetPlatform();
  EXPECT_EQ(platform::GetLiveObjectCounts().heapBlocks, 0u);
}

}  // namespace
