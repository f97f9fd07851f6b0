// --frame-log. The accounting hands each frame event to OnFrameEvent, which
// copies it into a ring made up front and returns; the writer thread turns
// batches of events into CSV lines and writes them a page at a time, after
// poll says the file takes a page, so that a pipe nobody reads holds up only
// the writer, and the end of the run for no longer than finishWaitMs.
#include "outputs/frame_log.h"

#include <fcntl.h>
#include <monotonic_clock.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <report_failure.h>
#include "base/line_output.h"
#include "base/standard_fds.h"

namespace launcher {
namespace {

// A page: what a pipe that polls writable takes without blocking.
constexpr std::size_t FRAME_LOG_CHUNK = 4096;
constexpr int FRAME_LOG_POLL_MS = 100;
constexpr std::size_t FRAME_LOG_BATCH = 256;

const char* OutcomeName(FrameOutcome outcome) {
  switch (outcome) {
    case FrameOutcome::Delivered:
      return "delivered";
    case FrameOutcome::Empty:
      return "empty";
    case FrameOutcome::Skipped:
      return "skipped";
    case FrameOutcome::Lost:
      return "lost";
    case FrameOutcome::Corrupt:
      return "corrupt";
  }
  return "unknown";
}

void AppendTime(std::string& line, std::int64_t ns, std::int64_t startNs) {
  if (ns != camera_core::FRAME_TIME_UNKNOWN) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, (ns - startNs) / 1000);
    line += text;
  }
  line += ',';
}

std::uint64_t LinesIn(const FrameEvent& event) { return std::max<std::uint64_t>(1, event.frames); }

}  // namespace

std::string FormatFrameLogLines(const FrameEvent& event, std::int64_t startNs) {
  std::string lines;
  const std::uint64_t count = LinesIn(event);
  for (std::uint64_t index = 0; index < count; ++index) {
    if (event.numbered && event.outcome != FrameOutcome::Empty) {
      lines += std::to_string(event.sequence + index);
    }
    lines += ',';
    AppendTime(lines, event.captureNs, startNs);
    AppendTime(lines, event.arrivalNs, startNs);
    AppendTime(lines, event.readNs, startNs);
    AppendTime(lines, event.shownNs, startNs);
    // A frame lost or skipped never reached the tool: no size either.
    if (event.outcome != FrameOutcome::Lost && event.outcome != FrameOutcome::Skipped) {
      lines += std::to_string(event.bytes);
    }
    lines += ',';
    lines += OutcomeName(event.outcome);
    lines += ',';
    if (event.rtpLost >= 0 && event.outcome != FrameOutcome::Lost &&
        event.outcome != FrameOutcome::Skipped) {
      lines += std::to_string(event.rtpLost);
    }
    lines += '\n';
  }
  return lines;
}

bool NamesSameFile(const std::string& first, const std::string& second) {
  if (first.empty() || second.empty()) {
    return false;
  }
  struct stat a {};
  struct stat b {};
  if (::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }
  return first == second;
}

std::string FormatFrameLogSummary(const FrameLogSummary& summary) {
  return "frame-log: " + std::to_string(summary.written) + " lines written, " +
         std::to_string(summary.notWritten) + " not written";
}

FrameLog::FrameLog(int fd, std::string name, std::int64_t startNs, FrameLogOptions options)
    : fd_(fd),
      name_(std::move(name)),
      startNs_(startNs),
      options_(std::move(options)),
      ring_(std::max<std::size_t>(1, options_.queueEvents)) {
  try {
    writer_ = std::thread([this] { WriteEvents(); });
  } catch (const std::system_error& error) {
    throw std::system_error(error.code(), "cannot start the frame log's writer");
  }
}

FrameLog::~FrameLog() { Finish(); }

void FrameLog::OnFrameEvent(const FrameEvent& event) noexcept {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || ringCount_ == ring_.size()) {
      summary_.notWritten += LinesIn(event);
      return;
    }
    ring_[(ringHead_ + ringCount_) % ring_.size()] = event;
    ++ringCount_;
  }
  queued_.notify_one();
}

void FrameLog::Report(const std::string& line) {
  if (reported_) {
    return;
  }
  reported_ = true;
  if (options_.report) {
    options_.report(line);
  } else {
    WriteWholeLine(STDERR_FILENO, line);
  }
}

std::size_t FrameLog::WriteText(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    pollfd writable{fd_, POLLOUT, 0};
    const int polled = ::poll(&writable, 1, FRAME_LOG_POLL_MS);
    if (polled < 0 && errno != EINTR) {
      Report("frame-log: cannot write " + name_ + ": " + std::strerror(errno));
      return done;
    }
    if (polled <= 0) {
      std::lock_guard lock(mutex_);
      if (stopping_ && platform::MonotonicNowNs() >= finishDeadlineNs_) {
        Report("frame-log: " + name_ + " took nothing for " + std::to_string(finishWaitMs_) +
               " ms at the end of the run");
        return done;
      }
      continue;
    }
    // Whole lines when they fit, so that lines another writer puts on the
    // same standard output never land inside one of these.
    std::size_t chunk = std::min(FRAME_LOG_CHUNK, text.size() - done);
    if (done + chunk < text.size()) {
      const std::size_t lineEnd = text.rfind('\n', done + chunk - 1);
      if (lineEnd != std::string::npos && lineEnd >= done) {
        chunk = lineEnd + 1 - done;
      }
    }
    const ssize_t wrote = ::write(fd_, text.data() + done, chunk);
    if (wrote < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (wrote <= 0) {
      Report("frame-log: cannot write " + name_ + ": " + std::strerror(wrote < 0 ? errno : ENOSPC));
      return done;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return done;
}

void FrameLog::WriteEvents() {
  const std::string header = std::string(FRAME_LOG_HEADER) + "\n";
  bool failed = WriteText(header) < header.size();
  std::vector<FrameEvent> batch;
  batch.reserve(FRAME_LOG_BATCH);
  std::string text;
  for (;;) {
    batch.clear();
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [this] { return stopping_ || ringCount_ > 0; });
      if (ringCount_ == 0) {
        return;  // stopping, and everything written
      }
      while (ringCount_ > 0 && batch.size() < FRAME_LOG_BATCH) {
        batch.push_back(ring_[ringHead_]);
        ringHead_ = (ringHead_ + 1) % ring_.size();
        --ringCount_;
      }
    }
    for (const FrameEvent& whole : batch) {
      // A long run of lost frames is written a piece at a time, so the text
      // in hand stays small.
      FrameEvent piece = whole;
      for (std::uint64_t left = LinesIn(whole); left > 0;) {
        piece.frames = std::min<std::uint64_t>(left, FRAME_LOG_BATCH);
        text = FormatFrameLogLines(piece, startNs_);
        // Once a write failed, nothing more reaches the file: the rest is
        // counted. Of a text cut short, the whole lines that went out count
        // as written.
        const std::size_t wrote = failed ? 0 : WriteText(text);
        failed = failed || wrote < text.size();
        const auto lines = std::min<std::uint64_t>(
            piece.frames, std::count(text.begin(), text.begin() + wrote, '\n'));
        {
          std::lock_guard lock(mutex_);
          summary_.written += lines;
          summary_.notWritten += piece.frames - lines;
        }
        left -= piece.frames;
        piece.sequence += piece.frames;
      }
    }
  }
}

FrameLogSummary FrameLog::Finish(int waitMs) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      stopping_ = true;
      finishWaitMs_ = waitMs >= 0 ? waitMs : options_.finishWaitMs;
      finishDeadlineNs_ = platform::MonotonicNowNs() + std::int64_t{finishWaitMs_} * 1'000'000;
    }
  }
  queued_.notify_all();
  if (writer_.joinable()) {
    writer_.join();
  }
  std::lock_guard lock(mutex_);
  return summary_;
}

namespace {

// The run's other files, which the frame log must never overwrite.
std::vector<std::pair<std::string, std::string>> OtherFiles(const LauncherOptions& options) {
  std::vector<std::pair<std::string, std::string>> files;
  if (options.scriptPath != "-") {
    files.emplace_back("--script", options.scriptPath);
  }
  if (options.debug == DebugTarget::File) {
    files.emplace_back("--debug", options.debugPath);
  }
  files.emplace_back("--report", options.reportPath);
  files.emplace_back("the camera's file", options.camera.raw.path);
  files.emplace_back("the camera's file", options.camera.filePath);
  return files;
}

}  // namespace

FrameLogOutput::~FrameLogOutput() { Finish(); }

bool FrameLogOutput::Open(const LauncherOptions& options, std::int64_t startNs,
                          std::string* error) {
  const std::string& path = options.frameLogPath;
  if (path.empty()) {
    return true;
  }
  const std::string what = "--frame-log=" + path;
  if (path == "-") {
    if (StandardFdWasClosed(STDOUT_FILENO)) {
      return platform::ReportFailure(error, what + ": standard output is closed");
    }
    fd_ = STDOUT_FILENO;
  } else {
    for (const auto& [option, other] : OtherFiles(options)) {
      if (NamesSameFile(path, other)) {
        return platform::ReportFailure(error, what + ": the same file as " + option +
                                                  "; give the frame log a file of its own");
      }
    }
    // Not waiting for a FIFO's reader: one with none is refused at once.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                 0644);
    if (fd_ < 0) {
      return platform::ReportFailure(error, what + ": cannot open: " + std::strerror(errno) +
                                                (errno == ENXIO ? " (a FIFO with no reader)" : ""));
    }
    ownsFd_ = true;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  }
  log_.emplace(fd_, path == "-" ? std::string("standard output") : path, startNs);
  SetFrameEventSink(&*log_);
  return true;
}

void FrameLogOutput::Finish(int waitMs) {
  if (log_) {
    SetFrameEventSink(nullptr);
    WriteWholeLine(STDERR_FILENO, FormatFrameLogSummary(log_->Finish(waitMs)));
    log_.reset();
  }
  if (ownsFd_) {
    ::close(fd_);
    ownsFd_ = false;
  }
  fd_ = -1;
}

}  // namespace launcher
