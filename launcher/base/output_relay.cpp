// A bounded relay in front of an output that may stop taking bytes: the
// writers only ever copy into a fixed queue, and the relay's thread waits in
// poll() for the output to take them, so neither side can be stuck in write().
#include "base/output_relay.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <system_error>

#include <report_failure.h>

#include "base/thread_name.h"

namespace launcher {
namespace {

using Clock = std::chrono::steady_clock;

// Read from the input pipe at a time; the pipe itself holds more.
constexpr std::size_t RELAY_READ_BYTES = 16 * 1024;

std::uint64_t CountLines(const char* bytes, std::size_t size) {
  return static_cast<std::uint64_t>(std::count(bytes, bytes + size, '\n'));
}

int MillisecondsUntil(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1000));
}

}  // namespace

long WriteWithoutWaiting(int fd, const char* bytes, std::size_t size) noexcept {
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode)) {
    return ::send(fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK)) {
    return ::write(fd, bytes, size);
  }
  // A regular file or block device never waits on a reader.
  if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
    return ::write(fd, bytes, size);
  }
  pollfd writable{fd, POLLOUT, 0};
  const int polled = ::poll(&writable, 1, 0);
  if (polled == 0) {
    errno = EAGAIN;
    return -1;
  }
  if (polled < 0) {
    return -1;
  }
  return ::write(fd, bytes, std::min<std::size_t>(size, PIPE_BUF));
}

OutputRelay::~OutputRelay() { Finish(std::chrono::milliseconds(0)); }

bool OutputRelay::Start(int target, int input, std::string* why) {
  queue_.reset(new (std::nothrow) char[RELAY_QUEUE_BYTES]);
  outgoing_.reset(new (std::nothrow) char[RELAY_QUEUE_BYTES]);
  if (!queue_ || !outgoing_) {
    queue_.reset();
    outgoing_.reset();
    return platform::ReportFailure(why, "cannot make the output queue: out of memory");
  }
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    return platform::ReportFailure(
        why, std::string("cannot make the output queue: ") + std::strerror(errno));
  }
  if (input >= 0) {
    // Only the relay reads its pipe: at the end it reads what is left
    // without waiting for more.
    ::fcntl(input, F_SETFL, ::fcntl(input, F_GETFL) | O_NONBLOCK);
  }
  target_ = target;
  input_ = input;
  // The relay's thread never takes a signal: it inherits a mask that blocks
  // them all, whichever thread starts it and whenever.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  try {
    thread_ = std::thread([this] {
      NameThisThread(THREAD_NAME_OUTPUT);
      Run();
    });
  } catch (const std::system_error& error) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    target_ = -1;
    input_ = -1;
    ::close(wake_);
    wake_ = -1;
    return platform::ReportFailure(why,
                                   std::string("cannot start the output thread: ") + error.what());
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  started_.store(true);
  return true;
}

void OutputRelay::Wake() const {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
}

void OutputRelay::DropLocked(const char* bytes, std::size_t size) {
  if (size == 0) {
    return;
  }
  drops_.bytes += size;
  drops_.lines += std::max<std::uint64_t>(1, CountLines(bytes, size));
}

void OutputRelay::TakeLocked(const char* bytes, std::size_t size) {
  if (queued_ + size > RELAY_QUEUE_BYTES) {
    DropLocked(bytes, size);
    return;
  }
  std::memcpy(queue_.get() + queued_, bytes, size);
  queued_ += size;
}

void OutputRelay::Write(std::string_view bytes) noexcept {
  if (!Started()) {
    return;
  }
  {
    std::lock_guard lock(mutex_);
    TakeLocked(bytes.data(), bytes.size());
  }
  Wake();
}

bool OutputRelay::ReadInput() {
  char chunk[RELAY_READ_BYTES];
  for (;;) {
    const ssize_t got = ::read(input_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      // Every writer gone, or the pipe broken: closed; else nothing more now.
      return got != 0 && errno == EAGAIN;
    }
    std::lock_guard lock(mutex_);
    // Lines whole: a line that does not fit is dropped, not cut, unless
    // one read brought only part of it.
    const char* at = chunk;
    std::size_t left = static_cast<std::size_t>(got);
    while (left > 0) {
      const char* end = static_cast<const char*>(std::memchr(at, '\n', left));
      const std::size_t piece = end ? static_cast<std::size_t>(end - at) + 1 : left;
      TakeLocked(at, piece);
      at += piece;
      left -= piece;
    }
  }
}

bool OutputRelay::NextOrEnd(Progress& progress, bool finishing, Clock::time_point deadline) {
  std::lock_guard lock(mutex_);
  if (progress.done == progress.size && queued_ > 0) {
    std::swap(queue_, outgoing_);
    progress.size = queued_;
    progress.done = 0;
    queued_ = 0;
  }
  const bool pending = progress.done < progress.size;
  if (finishing && !pending) {
    return true;  // everything written
  }
  if (finishing && Clock::now() >= deadline) {
    DropLocked(outgoing_.get() + progress.done, progress.size - progress.done);
    DropLocked(queue_.get(), queued_);
    queued_ = 0;
    return true;
  }
  return false;
}

void OutputRelay::PollAndWrite(Progress& progress, bool finishing, Clock::time_point deadline) {
  const bool pending = progress.done < progress.size;
  pollfd watched[3];
  nfds_t count = 0;
  watched[count++] = pollfd{wake_, POLLIN, 0};
  const nfds_t inputAt = progress.inputOpen ? count : 0;
  if (progress.inputOpen) {
    watched[count++] = pollfd{input_, POLLIN, 0};
  }
  const nfds_t targetAt = pending ? count : 0;
  if (pending) {
    watched[count++] = pollfd{target_, POLLOUT, 0};
  }
  const int polled = ::poll(watched, count, finishing ? MillisecondsUntil(deadline) : -1);
  if (polled < 0) {
    return;  // EINTR; nothing else can fail here
  }
  if (watched[0].revents) {
    std::uint64_t ignored = 0;
    [[maybe_unused]] const ssize_t taken = ::read(wake_, &ignored, sizeof ignored);
  }
  if (inputAt && watched[inputAt].revents) {
    progress.inputOpen = ReadInput();
  }
  if (targetAt && watched[targetAt].revents) {
    const long written = WriteWithoutWaiting(target_, outgoing_.get() + progress.done,
                                             progress.size - progress.done);
    if (written > 0) {
      progress.done += static_cast<std::size_t>(written);
    } else if (written == 0 || (errno != EAGAIN && errno != EINTR)) {
      // No reader, no room on the disk, a broken device: what waits is lost.
      std::lock_guard lock(mutex_);
      DropLocked(outgoing_.get() + progress.done, progress.size - progress.done);
      progress.done = progress.size;
    }
  }
}

void OutputRelay::Run() {
  Progress progress;
  progress.inputOpen = input_ >= 0;
  for (;;) {
    bool finishing = false;
    Clock::time_point deadline;
    {
      std::lock_guard lock(mutex_);
      finishing = finishing_;
      deadline = deadline_;
    }
    if (finishing && progress.inputOpen) {
      // What was written before the finish is in the pipe now: take it,
      // and nothing that comes later.
      ReadInput();
      progress.inputOpen = false;
    }
    if (NextOrEnd(progress, finishing, deadline)) {
      return;
    }
    PollAndWrite(progress, finishing, deadline);
  }
}

RelayDrops OutputRelay::Finish(std::chrono::milliseconds bound) {
  if (started_.exchange(false)) {
    {
      std::lock_guard lock(mutex_);
      finishing_ = true;
      deadline_ = Clock::now() + bound;
    }
    Wake();
    thread_.join();
  }
  for (int* fd : {&target_, &input_, &wake_}) {
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
  }
  std::lock_guard lock(mutex_);
  return drops_;
}

}  // namespace launcher
