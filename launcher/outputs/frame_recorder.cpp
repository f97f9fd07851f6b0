// --record=PATTERN. The camera's reader copies each delivered frame into a
// free slot of a bounded queue (slots keep their memory, so after the first
// frames of a size a copy allocates nothing) and returns; the writer thread writes
// each to "NAME.part" and renames it to NAME, so a file that has its name is
// complete.
#include "outputs/frame_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include <report_failure.h>
#include "outputs/line_output.h"
#include "process/thread_name.h"

namespace launcher {
namespace {

constexpr const char* RECORD_TEMPORARY_SUFFIX = ".part";

// Where the file name starts in a pattern.
std::size_t FileNameStart(std::string_view pattern) {
  const auto slash = pattern.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

std::string FolderOf(const std::string& pattern) {
  const std::size_t start = FileNameStart(pattern);
  if (start == 0) {
    return ".";
  }
  if (start == 1) {
    return "/";
  }
  return pattern.substr(0, start - 1);
}

bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, bytes, size);
    if (done < 0 && errno == EINTR) {
      continue;
    }
    if (done < 0) {
      return false;
    }
    if (done == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

std::string SixDigits(std::uint64_t number) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%06" PRIu64, number);
  return digits;
}

}  // namespace

bool CheckRecordPattern(std::string_view pattern, std::string* error) {
  if (pattern.empty()) {
    return platform::ReportFailure(
        error, "expected a file name pattern with # for the frame number, e.g. out/frame-#.yuv");
  }
  if (pattern.find('#', FileNameStart(pattern)) == std::string_view::npos) {
    return platform::ReportFailure(
        error, "the file name has no # to number the frames, e.g. out/frame-#.yuv");
  }
  return true;
}

bool CheckRecordFolder(const std::string& pattern, std::string* error) {
  const std::string folder = FolderOf(pattern);
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) {
    return platform::ReportFailure(
        error, "the folder '" + folder + "' does not exist: " + std::strerror(errno));
  }
  if (!S_ISDIR(status.st_mode)) {
    return platform::ReportFailure(error, "'" + folder + "' is not a folder");
  }
  return true;
}

std::string RecordFileName(const std::string& pattern, std::uint64_t number) {
  std::string name = pattern;
  const std::size_t mark = name.find('#', FileNameStart(name));
  if (mark != std::string::npos) {
    name.replace(mark, 1, SixDigits(number));
  }
  return name;
}

std::string FormatRecordSummary(const RecordSummary& summary) {
  return "record: " + std::to_string(summary.written) + " frames written, " +
         std::to_string(summary.notWritten) + " not written";
}

FrameRecorder::FrameRecorder(std::string pattern, RecorderOptions options)
    : pattern_(std::move(pattern)), options_(std::move(options)) {
  const std::size_t slots = std::max<std::size_t>(1, options_.queueFrames);
  slots_.resize(slots);
  ring_.resize(slots);
  for (std::size_t index = slots; index-- > 0;) {
    freeSlots_.push_back(index);
  }
  try {
    writer_ = std::thread([this] {
      NameThisThread(THREAD_NAME_RECORDER);
      WriteFrames();
    });
  } catch (const std::system_error& error) {
    throw std::system_error(error.code(), "cannot start the recording thread");
  }
}

FrameRecorder::~FrameRecorder() { Finish(); }

void FrameRecorder::Report(const std::string& line) const {
  if (options_.report) {
    options_.report(line);
  } else {
    WriteWholeLine(STDERR_FILENO, line);
  }
}

void FrameRecorder::CountNotQueued(std::uint64_t number, const char* why) {
  ++summary_.notWritten;
  if (notQueuedSeen_) {
    return;
  }
  notQueuedSeen_ = true;
  firstNotQueued_ = number;
  notQueuedWhy_ = why;
}

void FrameRecorder::OnFrameDelivered(const DeliveredFrame& frame) noexcept {
  std::size_t index;
  {
    std::lock_guard lock(mutex_);
    const std::uint64_t number = nextNumber_++;
    if (freeSlots_.empty()) {
      CountNotQueued(number, "the writer is behind, its queue is full");
      queued_.notify_one();
      return;
    }
    index = freeSlots_.back();
    freeSlots_.pop_back();
    slots_[index].number = number;
  }
  // The copy, the largest cost, runs outside the lock. A slot grows only for
  // a larger frame than it held, so after the first frames of the largest
  // size nothing is allocated here.
  Slot& slot = slots_[index];
  if (slot.capacity < frame.size) {
    slot.bytes.reset(new (std::nothrow) std::uint8_t[frame.size]);
    slot.capacity = slot.bytes ? frame.size : 0;
  }
  const bool copied = slot.capacity >= frame.size;
  if (copied) {
    std::memcpy(slot.bytes.get(), frame.bytes, frame.size);
    slot.size = frame.size;
  }
  std::lock_guard lock(mutex_);
  if (copied) {
    ring_[(ringHead_ + ringCount_) % ring_.size()] = index;
    ++ringCount_;
  } else {
    CountNotQueued(slot.number, "no memory to queue it");
    freeSlots_.push_back(index);
  }
  queued_.notify_one();
}

bool FrameRecorder::WriteFrameFile(const Slot& slot, std::string* why) const {
  const std::string name = RecordFileName(pattern_, slot.number);
  const std::string temporary = name + RECORD_TEMPORARY_SUFFIX;
  // The folder may be shared (/tmp): a name planted there, a link above all,
  // must never be followed or truncated. A stale temporary name is removed
  // (unlink removes a link, not its target) and the create tried once more.
  constexpr int CREATE_FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(temporary.c_str(), CREATE_FLAGS, 0644);
  if (fd < 0 && errno == EEXIST && ::unlink(temporary.c_str()) == 0) {
    fd = ::open(temporary.c_str(), CREATE_FLAGS, 0644);
  }
  if (fd < 0) {
    return platform::ReportFailure(why,
                                   "cannot create '" + temporary + "': " + std::strerror(errno));
  }
  bool ok = WriteAll(fd, slot.bytes.get(), slot.size);
  if (!ok) {
    platform::ReportFailure(why, "cannot write '" + temporary + "': " + std::strerror(errno));
  }
  // Some file systems report a failed write only when the file is closed.
  if (::close(fd) != 0 && ok) {
    ok = platform::ReportFailure(why, "cannot write '" + temporary + "': " + std::strerror(errno));
  }
  if (ok && ::rename(temporary.c_str(), name.c_str()) != 0) {
    ok = platform::ReportFailure(
        why, "cannot rename '" + temporary + "' to '" + name + "': " + std::strerror(errno));
  }
  if (!ok) {
    ::unlink(temporary.c_str());
  }
  return ok;
}

void FrameRecorder::WriteFrames() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stopping_ || ringCount_ > 0 || notQueuedWhy_; });
    if (notQueuedWhy_) {
      const std::string line = "record: frame " + SixDigits(firstNotQueued_) +
                               " not written: " + notQueuedWhy_ +
                               " (frames not written are counted)";
      notQueuedWhy_ = nullptr;
      lock.unlock();
      Report(line);
      lock.lock();
      continue;
    }
    if (ringCount_ == 0) {
      return;  // stopping, and everything is written
    }
    const std::size_t index = ring_[ringHead_];
    ringHead_ = (ringHead_ + 1) % ring_.size();
    --ringCount_;
    lock.unlock();
    if (options_.beforeWrite) {
      options_.beforeWrite();
    }
    std::string why;
    const bool written = WriteFrameFile(slots_[index], &why);
    if (!written && !reportedWrite_) {
      reportedWrite_ = true;
      Report("record: frame " + SixDigits(slots_[index].number) + " not written: " + why +
             " (frames not written are counted)");
    }
    lock.lock();
    if (written) {
      ++summary_.written;
    } else {
      ++summary_.notWritten;
    }
    freeSlots_.push_back(index);
  }
}

RecordSummary FrameRecorder::Finish() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_one();
  if (writer_.joinable()) {
    writer_.join();
  }
  std::lock_guard lock(mutex_);
  return summary_;
}

}  // namespace launcher
