// The output relay: whatever its output does (a full pipe, a reader gone,
// /dev/full, a full socket, a slow reader, a plain file), a writer never
// waits, the finish is bounded, and every byte is either written in order or
// counted as dropped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "base/output_relay.h"
#include "base/part_file.h"

namespace {

using launcher::OutputRelay;
using launcher::RelayDrops;
using std::chrono::milliseconds;

// Fills a pipe or socket until it takes nothing more.
void Fill(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::fcntl(fd, F_SETFL, flags);
}

std::string Line(int number) { return "line " + std::to_string(number) + "\n"; }

// An output that takes nothing: every line is dropped and counted, and
// neither the writes nor the finish wait on it.
struct StuckCase {
  const char* name;
  // Makes the target (given to the relay) and what must stay open meanwhile.
  std::function<int(int& keep)> make;
};

TEST(OutputRelay, AnOutputThatTakesNothingDropsAndCountsEveryLine) {
  const StuckCase cases[] = {
      {"full pipe",
       [](int& keep) {
         int fds[2];
         EXPECT_EQ(::pipe(fds), 0);
         Fill(fds[1]);
         keep = fds[0];  // a reader that never reads
         return fds[1];
       }},
      {"pipe without a reader",
       [](int& keep) {
         int fds[2];
         EXPECT_EQ(::pipe(fds), 0);
         ::close(fds[0]);
         keep = -1;
         return fds[1];
       }},
      {"/dev/full",
       [](int& keep) {
         keep = -1;
         return ::open("/dev/full", O_WRONLY | O_CLOEXEC);
       }},
      {"full socket",
       [](int& keep) {
         int fds[2];
         EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
         Fill(fds[1]);
         keep = fds[0];
         return fds[1];
       }},
      {"full pipe without O_NONBLOCK, written a PIPE_BUF at a time",
       [](int& keep) {
         int fds[2];
         EXPECT_EQ(::pipe(fds), 0);
         Fill(fds[1]);
         keep = fds[0];
         return fds[1];
       }},
  };
  for (const StuckCase& each : cases) {
    SCOPED_TRACE(each.name);
    int keep = -1;
    const int target = each.make(keep);
    ASSERT_GE(target, 0);
    if (std::string(each.name).find("O_NONBLOCK") == std::string::npos) {
      ::fcntl(target, F_SETFL, ::fcntl(target, F_GETFL) | O_NONBLOCK);
    }
    OutputRelay relay;
    ASSERT_TRUE(relay.Start(target, -1, nullptr));
    constexpr int LINES = 60'000;  // far more than the queue holds
    std::uint64_t bytes = 0;
    for (int number = 0; number < LINES; ++number) {
      const std::string line = Line(number);
      relay.Write(line);
      bytes += line.size();
    }
    const RelayDrops drops = relay.Finish(milliseconds(50));
    EXPECT_EQ(drops.lines, static_cast<std::uint64_t>(LINES));
    EXPECT_EQ(drops.bytes, bytes);
    if (keep >= 0) {
      ::close(keep);
    }
  }
}

// Reads everything from fd until its end, a little at a time.
std::string ReadSlowly(int fd) {
  std::string got;
  char chunk[512];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    ::poll(&ready, 1, 1000);
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) {
      return got;
    }
    got.append(chunk, static_cast<std::size_t>(n));
  }
}

// True once `fd` (a pipe's read end) holds at least `bytes`; false after 10 s.
bool AwaitPipeHolds(int fd, int bytes) {
  for (int tries = 0; tries < 10'000; ++tries) {
    int held = 0;
    if (::ioctl(fd, FIONREAD, &held) == 0 && held >= bytes) {
      return true;
    }
    std::this_thread::sleep_for(milliseconds(1));
  }
  return false;
}

TEST(OutputRelay, AReaderThatComesLateGetsEveryLineInOrderWhileTheQueueHolds) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const int pipeBytes = ::fcntl(fds[1], F_GETPIPE_SZ);
  OutputRelay relay;
  ASSERT_TRUE(relay.Start(fds[1], -1, nullptr));
  // First what fills the pipe, then twice as much, which waits in the queue
  // until the reader comes.
  std::string sent;
  int number = 0;
  auto send = [&](std::size_t upTo) {
    while (sent.size() < upTo) {
      const std::string line = Line(number++);
      relay.Write(line);
      sent += line;
    }
  };
  send(static_cast<std::size_t>(pipeBytes));
  // Half of it at least: small writes leave part of the pipe's pages unused.
  ASSERT_TRUE(AwaitPipeHolds(fds[0], pipeBytes / 2));
  send(sent.size() + 2 * static_cast<std::size_t>(pipeBytes));
  std::string got;
  std::thread reader([&] { got = ReadSlowly(fds[0]); });
  const RelayDrops drops = relay.Finish(milliseconds(10'000));
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(drops.lines, 0u) << "pipe " << pipeBytes << " bytes, sent " << sent.size();
  EXPECT_TRUE(got == sent) << "got " << got.size() << " of " << sent.size() << " bytes";
}

TEST(OutputRelay, APipeInputIsPassedOnWholeToAPlainFile) {
  const std::string path = ::testing::TempDir() + "/relay_" + std::to_string(::getpid());
  const int target = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(target, 0);
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  OutputRelay relay;
  ASSERT_TRUE(relay.Start(target, input[0], nullptr));
  std::string sent;
  for (int number = 0; number < 3000; ++number) {
    const std::string line = Line(number);
    ASSERT_EQ(::write(input[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    sent += line;
  }
  // What is in the pipe at the finish is still written.
  const RelayDrops drops = relay.Finish(milliseconds(5000));
  ::close(input[1]);
  EXPECT_EQ(drops.lines, 0u);
  std::ifstream file(path, std::ios::binary);
  const std::string got{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(got == sent) << "got " << got.size() << " of " << sent.size() << " bytes";
  std::remove(path.c_str());
}

TEST(OutputRelay, WriteWithoutWaitingTakesOnlyWhatAFullOutputHasRoomFor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Fill(fds[1]);
  const char text[] = "stopping at once\n";
  errno = 0;
  EXPECT_EQ(launcher::WriteWithoutWaiting(fds[1], text, sizeof text - 1), -1);
  EXPECT_EQ(errno, EAGAIN);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  char drain[4096];
  while (::read(fds[0], drain, sizeof drain) > 0) {
  }
  EXPECT_EQ(launcher::WriteWithoutWaiting(fds[1], text, sizeof text - 1),
            static_cast<long>(sizeof text - 1));
  ::close(fds[0]);
  ::close(fds[1]);
}

// The immediate stop removes every part file noted, waits for a create under
// way, and lets no writer create one after it. It ends the process, so the
// test runs it in a child of its own.
TEST(PartFiles, TheImmediateStopRemovesEveryOneAndLetsNoMoreBeCreated) {
  const std::string folder = ::testing::TempDir() + "/parts_" + std::to_string(::getpid());
  ::mkdir(folder.c_str(), 0700);
  EXPECT_EXIT(
      {
        launcher::PartFileNote notes[3];
        bool ok = true;
        for (int index = 0; index < 3; ++index) {
          const std::string path = folder + "/" + std::to_string(index) + ".part";
          ok = ok && notes[index].Claim();
          const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
          ok = ok && fd >= 0;
          ::close(fd);
          if (index != 1) {
            notes[index].Created(path.c_str());  // 1 stays mid-create: waited for, not removed
          }
        }
        launcher::PartFileNote late;
        std::thread finisher([&] {
          // The create under way ends while the stop waits for it.
          notes[1].Created((folder + "/1.part").c_str());
        });
        launcher::RemovePartFiles();
        finisher.join();
        errno = 0;
        ok = ok && !late.Claim() && errno == ECANCELED;
        for (int index = 0; index < 3; ++index) {
          ok = ok && ::access((folder + "/" + std::to_string(index) + ".part").c_str(), F_OK) != 0;
        }
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  ::rmdir(folder.c_str());
}

}  // namespace
