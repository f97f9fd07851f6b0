// Allocation failure is an error, never an abort: a short headless run of the
// launcher (start-up, capture, frames, a screenshot, Q) is repeated with the
// n-th allocation of the process failing, for every n along the run. Each run
// happens in a child process of its own, so an abort or a crash shows as the
// child's signal; every run must end by itself, with status 0 (the failure
// was absorbed, e.g. a frame dropped, and then the screenshot is a whole PNG
// of the screen) or a non-zero status and a message. Each child has a
// screenshot path of its own, so that no run's picture stands for another's.
#include <execinfo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "launcher.h"

namespace {

// 0: no failure armed. Otherwise the allocation that brings allocationsLeft
// to zero fails, once.
std::atomic<long> allocationsLeft{0};
std::atomic<long> allocationsCounted{0};
std::atomic<bool> counting{false};

void* Allocate(std::size_t bytes) {
  if (counting.load(std::memory_order_relaxed)) {
    allocationsCounted.fetch_add(1, std::memory_order_relaxed);
  }
  if (allocationsLeft.load(std::memory_order_relaxed) > 0 && allocationsLeft.fetch_sub(1) == 1) {
    return nullptr;
  }
  return std::malloc(bytes == 0 ? 1 : bytes);
}

}  // namespace

// The whole test program allocates through these; nothing is failed unless a
// child arms it.
void* operator new(std::size_t bytes) {
  if (void* block = Allocate(bytes)) {
    return block;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

extern "C" char __executable_start;

namespace {

// In a child that aborts, where: offsets into the test program, for addr2line.
[[noreturn]] void PrintWhereAndAbort() {
  void* frames[48];
  const int count = ::backtrace(frames, 48);
  std::fprintf(stderr, "terminate; addr2line -f -C -e <test program>");
  for (int i = 0; i < count; ++i) {
    std::fprintf(
        stderr, " %#lx",
        static_cast<unsigned long>(reinterpret_cast<char*>(frames[i]) - &__executable_start));
  }
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
  std::abort();
}

constexpr int CHILD_BOUND_MS = 30000;

struct ChildEnd {
  bool exited = false;
  int status = -1;  // exit status, or the signal when not exited
  bool timedOut = false;
  std::string errors;
};

class AllocationSweep : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::path(testing::TempDir()) /
              ("allocation_sweep_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  struct Child {
    long n = 0;
    pid_t pid = -1;
    int pidFd = -1;
    std::string errors;
    std::string shot;
    std::chrono::steady_clock::time_point started;
  };

  std::string ShotPath(long n) const {
    return (folder_ / ("shot." + std::to_string(n) + ".png")).string();
  }

  // Starts the launcher in a child with the n-th allocation failing (0: none).
  Child Spawn(long n, bool count = false) {
    Child child;
    child.n = n;
    child.errors = (folder_ / ("errors." + std::to_string(n))).string();
    child.shot = ShotPath(n);
    const std::string script = (folder_ / ("run." + std::to_string(n) + ".script")).string();
    std::ofstream(script) << "key C\nframes 2\nkey S\nscreenshot " << child.shot << "\nkey Q\n";
    child.started = std::chrono::steady_clock::now();
    child.pid = ::fork();
    if (child.pid == 0) {
      const int fd = ::open(child.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, STDERR_FILENO);
      ::dup2(fd, STDOUT_FILENO);
      std::vector<std::string> words = {"csi_app", "--display=headless", "--screen=320x240",
                                        "--camera=sim:fps=0", "--script=" + script};
      std::vector<char*> argv;
      for (auto& word : words) {
        argv.push_back(word.data());
      }
      argv.push_back(nullptr);
      std::set_terminate(PrintWhereAndAbort);
      counting.store(count);
      allocationsLeft.store(n);
      const int status = launcher::RunLauncher(static_cast<int>(words.size()), argv.data());
      if (count) {
        std::fprintf(stderr, "allocations %ld\n", allocationsCounted.load());
      }
      std::fflush(nullptr);
      ::_exit(status);
    }
    child.pidFd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0));
    return child;
  }

  // Waits (bounded) for the child's end.
  ChildEnd Collect(Child& child) {
    ChildEnd end;
    const auto waited = std::chrono::steady_clock::now() - child.started;
    const int left =
        std::max(0, CHILD_BOUND_MS -
                        static_cast<int>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    pollfd ready{child.pidFd, POLLIN, 0};
    if (child.pidFd < 0 || ::poll(&ready, 1, left) != 1) {
      end.timedOut = true;
      ::kill(child.pid, SIGKILL);
    }
    if (child.pidFd >= 0) {
      ::close(child.pidFd);
    }
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    end.exited = WIFEXITED(status);
    end.status = end.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    std::ifstream file(child.errors);
    end.errors.assign(std::istreambuf_iterator<char>(file), {});
    return end;
  }

  ChildEnd RunChild(long n, bool count = false) {
    Child child = Spawn(n, count);
    return Collect(child);
  }

  std::filesystem::path folder_;
};

// The screenshot exists and decodes to its last row as a picture of the
// 320x240 screen: a success that wrote nothing, or half a file, is none.
bool IsWholeScreenshot(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  const bool read = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return read && image.width == 320 && image.height == 240;
}

// A message the launcher, the script runner or the tool's error box wrote.
bool HasMessage(const std::string& errors) {
  return errors.find("csi_app: ") != std::string::npos ||
         errors.find("script") != std::string::npos || errors.find("ERROR: ") != std::string::npos;
}

TEST_F(AllocationSweep, FailingAnyOneAllocationEndsTheRunWithAStatusAndAMessage) {
  const ChildEnd clean = RunChild(0, true);
  ASSERT_TRUE(clean.exited && clean.status == 0) << clean.errors;
  ASSERT_TRUE(IsWholeScreenshot(ShotPath(0))) << clean.errors;
  const auto at = clean.errors.rfind("allocations ");
  ASSERT_NE(at, std::string::npos) << clean.errors;
  const long total = std::stol(clean.errors.substr(at + 12));
  ASSERT_GT(total, 10);
  // A run allocates a little differently each time (threads, frames); a
  // margin past the counted total makes sure the last ones are reached too.
  int absorbed = 0;
  // Children run side by side: a run whose failure stops the camera waits
  // out the frames bound, and the others need not wait behind it.
  constexpr std::size_t SIDE_BY_SIDE = 8;
  std::vector<Child> running;
  auto check = [&](Child& child) {
    const ChildEnd end = Collect(child);
    const long n = child.n;
    EXPECT_FALSE(end.timedOut) << "allocation " << n << ": the run did not end\n" << end.errors;
    EXPECT_TRUE(end.exited) << "allocation " << n << ": ended by signal " << end.status << "\n"
                            << end.errors;
    if (end.exited && end.status == 0) {
      ++absorbed;
      EXPECT_TRUE(IsWholeScreenshot(child.shot))
          << "allocation " << n << ": status 0 without the whole screenshot\n"
          << end.errors;
    } else if (end.exited) {
      EXPECT_TRUE(HasMessage(end.errors))
          << "allocation " << n << ": status " << end.status << " without a message\n"
          << end.errors;
    }
  };
  for (long n = 1; n <= total + total / 2; ++n) {
    if (running.size() == SIDE_BY_SIDE) {
      check(running.front());
      running.erase(running.begin());
    }
    running.push_back(Spawn(n));
  }
  for (Child& child : running) {
    check(child);
  }
  RecordProperty("allocations", static_cast<int>(total));
  RecordProperty("absorbed", absorbed);
}

}  // namespace
