// The run-queue wait of a thread as the kernel keeps it: known for a thread
// of this process, unknown for one that is not; and summed over the threads
// that read the camera in turn, each from when it was first seen.
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "outputs/thread_wait.h"

namespace {

int ThisThread() { return static_cast<int>(::syscall(SYS_gettid)); }

TEST(ThreadWait, IsKnownForThisProcesssThreadsOnly) {
  const auto own = launcher::ThreadRunQueueWaitNs(ThisThread());
  ASSERT_TRUE(own.has_value()) << "the host keeps no run-queue wait (no schedstat)";
  EXPECT_GE(*own, 0);
  EXPECT_FALSE(launcher::ThreadRunQueueWaitNs(0).has_value());
  EXPECT_FALSE(launcher::ThreadRunQueueWaitNs(-1).has_value());
  // Process 1's threads are not this process's.
  EXPECT_FALSE(launcher::ThreadRunQueueWaitNs(1).has_value());
}

TEST(ThreadWait, SumsTheReadingThreadsAndKeepsAnEndedOnesWait) {
  launcher::ReaderWait wait;
  EXPECT_FALSE(wait.SoFarNs(0).has_value()) << "no reading thread yet";
  const auto first = wait.SoFarNs(ThisThread());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, 0) << "counted from when the thread was first seen";
  std::atomic<int> other{0};
  std::thread reader([&] {
    other = ThisThread();
    // Some slices, so the kernel has run the thread a few times.
    for (int round = 0; round < 20; ++round) {
      std::this_thread::yield();
    }
  });
  reader.join();
  const std::int64_t before = *wait.SoFarNs(ThisThread());
  const auto after = wait.SoFarNs(other.load());  // ended: its wait is unknown now
  ASSERT_TRUE(after.has_value());
  EXPECT_GE(*after, before) << "a thread's wait is never taken back";
  EXPECT_GE(*wait.SoFarNs(ThisThread()), *after);
}

}  // namespace
