// --record=PATTERN. The camera's reader copies each delivered frame into a
// free slot of a bounded queue (slots keep their memory, so after the first
// frames of a size a copy allocates nothing) and returns; the writer thread writes
// each to "NAME.part" and renames it to NAME, so a file that has its name is
// complete.
#include "outputs/frame_recorder.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include <report_failure.h>
#include "base/immediate_stop.h"
#include "base/line_output.h"
#include "base/part_file.h"
#include "base/thread_name.h"
#include "base/whole_file.h"
#include "options/record_pattern.h"

namespace launcher {
namespace {

// What the immediate stop needs of the live recorder, readable from any thread.
std::atomic<bool> summaryOwed{false};
std::atomic<std::uint64_t> framesNumbered{0};
std::atomic<std::uint64_t> framesWritten{0};
// What the figures need of it: whether a recorder ran, and its frames not written.
std::atomic<bool> recorderMade{false};
std::atomic<std::uint64_t> framesNotWritten{0};

// Decimal digits with nothing but stores: for the immediate stop.
char* AppendDecimal(char* at, const char* end, std::uint64_t number) {
  char reversed[24];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  while (count > 0 && at < end) {
    *at++ = reversed[--count];
  }
  return at;
}

char* AppendText(char* at, const char* end, const char* text) {
  while (*text && at < end) {
    *at++ = *text++;
  }
  return at;
}

}  // namespace

std::size_t FormatRecordSummaryForImmediateStop(char* out, std::size_t size) noexcept {
  if (size == 0 || !summaryOwed.exchange(false)) {
    return 0;
  }
  const std::uint64_t numbered = framesNumbered.load();
  const std::uint64_t written = std::min(framesWritten.load(), numbered);
  const char* end = out + size;
  char* at = AppendText(out, end, "record: ");
  at = AppendDecimal(at, end, written);
  at = AppendText(at, end, " frames written, ");
  at = AppendDecimal(at, end, numbered - written);
  at = AppendText(at, end, " not written\n");
  return static_cast<std::size_t>(at - out);
}

bool TakeRecordSummaryTurn() { return summaryOwed.exchange(false); }

std::optional<std::uint64_t> RecordedNotWritten() {
  if (!recorderMade.load()) {
    return std::nullopt;
  }
  return framesNotWritten.load();
}

std::string FormatRecordSummary(const RecordSummary& summary) {
  return "record: " + std::to_string(summary.written) + " frames written, " +
         std::to_string(summary.notWritten) + " not written";
}

FrameRecorder::FrameRecorder(std::string pattern, RecorderOptions options)
    : pattern_(std::move(pattern)),
      options_(std::move(options)),
      digits_(RecordNumberDigits(pattern_)),
      numberLimit_(RecordNumberLimit(pattern_)) {
  framesNumbered.store(0);
  framesWritten.store(0);
  framesNotWritten.store(0);
  recorderMade.store(true);
  summaryOwed.store(true);
  // The immediate stop says the summary this recorder still owes.
  AddImmediateStopLine(FormatRecordSummaryForImmediateStop);
  const std::size_t slots = std::max<std::size_t>(1, options_.queueFrames);
  slots_.resize(slots);
  ring_.resize(slots);
  for (std::size_t index = slots; index-- > 0;) {
    freeSlots_.push_back(index);
  }
  const int writers = std::max(1, options_.writers);
  for (int started = 0; started < writers; ++started) {
    try {
      writers_.emplace_back([this] {
        NameThisThread(THREAD_NAME_RECORDER);
        WriteFrames();
      });
    } catch (const std::system_error& error) {
      // Fewer writers only cost speed; none at all is an error.
      if (writers_.empty()) {
        throw std::system_error(error.code(), "cannot start the recording thread");
      }
      break;
    }
  }
}

FrameRecorder::~FrameRecorder() { Finish(); }

void FrameRecorder::Report(const std::string& line) const {
  if (ImmediateStopBegun()) {
    return;  // a frame cut short by the immediate stop is no failure to tell
  }
  if (options_.report) {
    options_.report(line);
  } else {
    WriteWholeLine(STDERR_FILENO, line);
  }
}

void FrameRecorder::CountNotWritten() {
  ++summary_.notWritten;
  framesNotWritten.store(summary_.notWritten);
}

void FrameRecorder::CountNotQueued(std::uint64_t number, const char* why) {
  CountNotWritten();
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
    std::unique_lock lock(mutex_);
    // A source that makes a frame only when asked loses nothing by waiting:
    // its read is held back until a writer frees a slot. A live one's frame
    // cannot wait, or the reader would fall behind the camera.
    if (frame.stamp.pulled) {
      slotFreed_.wait(lock, [this] { return !freeSlots_.empty() || stopping_; });
    }
    const std::uint64_t number = nextNumber_++;
    framesNumbered.store(nextNumber_);
    if (number >= numberLimit_) {
      // One more digit would sort after the names already written: the
      // recording stops here, and every frame after is counted.
      CountNotWritten();
      if (!outgrownSeen_) {
        outgrownSeen_ = true;
        outgrownToReport_ = true;
        queued_.notify_one();
      }
      return;
    }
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
  // The folder may be shared (/tmp): a name planted there, a link above all,
  // is never followed or truncated, and a stale part file is replaced.
  WholeFile file(name, WholeFile::PartName::Suffix, 0644);
  const std::string temporary = name + RECORD_TEMPORARY_SUFFIX;
  if (file.Create() && file.Write(slot.bytes.get(), slot.size) && file.Commit()) {
    return true;
  }
  switch (file.FailedStep()) {
    case WholeFile::Step::Note:
      return platform::ReportFailure(
          why, "cannot create '" + temporary + "': " +
                   (errno == EMFILE ? "too many files are being written at once"
                                    : "the program is stopping at once"));
    case WholeFile::Step::Create:
      return platform::ReportFailure(why,
                                     "cannot create '" + temporary + "': " + std::strerror(errno));
    case WholeFile::Step::Write:
      return platform::ReportFailure(why,
                                     "cannot write '" + temporary + "': " + std::strerror(errno));
    case WholeFile::Step::Commit:
      break;
  }
  return platform::ReportFailure(
      why, "cannot rename '" + temporary + "' to '" + name + "': " + std::strerror(errno));
}

void FrameRecorder::WriteFrames() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(
        lock, [this] { return stopping_ || ringCount_ > 0 || notQueuedWhy_ || outgrownToReport_; });
    if (outgrownToReport_ && ringCount_ == 0) {
      // After the frames before it, so that the line comes last.
      outgrownToReport_ = false;
      lock.unlock();
      Report("record: the frame numbers have outgrown the " + std::to_string(digits_) +
             " digits of the pattern; recording stopped at frame " +
             RecordNumberText(numberLimit_, digits_) + " (frames not written are counted)");
      lock.lock();
      continue;
    }
    if (notQueuedWhy_) {
      const std::string line = "record: frame " + RecordNumberText(firstNotQueued_, digits_) +
                               " not written: " + notQueuedWhy_ +
                               " (frames not written are counted)";
      notQueuedWhy_ = nullptr;
      lock.unlock();
      Report(line);
      lock.lock();
      continue;
    }
    if (ringCount_ == 0) {
      if (outgrownToReport_) {
        continue;
      }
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
    const std::uint64_t number = slots_[index].number;
    const bool written = WriteFrameFile(slots_[index], &why);
    lock.lock();
    if (written) {
      framesWritten.fetch_add(1);
      ++summary_.written;
    } else {
      CountNotWritten();
    }
    freeSlots_.push_back(index);
    slotFreed_.notify_one();
    // The first failure of any writer, said once.
    if (!written && !reportedWrite_) {
      reportedWrite_ = true;
      lock.unlock();
      Report("record: frame " + RecordNumberText(number, digits_) + " not written: " + why +
             " (frames not written are counted)");
      lock.lock();
    }
  }
}

RecordSummary FrameRecorder::Finish() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  slotFreed_.notify_all();
  for (std::thread& writer : writers_) {
    if (writer.joinable()) {
      writer.join();
    }
  }
  std::lock_guard lock(mutex_);
  return summary_;
}

}  // namespace launcher
