// Where the tool's debug output goes for the run: standard error (the
// platform's default), nowhere, or a file the launcher opens.
#include "outputs/debug_output.h"
#include "base/line_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform_seams.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include <report_failure.h>

namespace launcher {
namespace {

// A file the run reads, named as the user gave it.
struct ReadFile {
  std::string option;
  struct stat status {};
};

// The files the debug output must never overwrite: the script (a file or
// standard input) and the camera's own file.
std::vector<ReadFile> FilesTheRunReads(const LauncherOptions& options, int scriptFd) {
  std::vector<ReadFile> files;
  ReadFile file;
  if (scriptFd >= 0 && ::fstat(scriptFd, &file.status) == 0) {
    file.option = "--script=" + options.scriptPath;
    files.push_back(file);
  }
  const CameraChoice& camera = options.camera;
  const std::string* cameraPath = camera.kind == CameraKind::Raw    ? &camera.raw.path
                                  : camera.kind == CameraKind::File ? &camera.filePath
                                                                    : nullptr;
  if (cameraPath && ::stat(cameraPath->c_str(), &file.status) == 0) {
    file.option = std::string("--camera=") + (camera.kind == CameraKind::Raw ? "raw:" : "file:") +
                  *cameraPath;
    files.push_back(file);
  }
  return files;
}

}  // namespace

bool DebugOutput::Open(const LauncherOptions& options, int scriptFd, std::string* error) {
  switch (options.debug) {
    case DebugTarget::StandardError:
      return true;
    case DebugTarget::Nowhere:
      platform::SetDebugOutputSink([](std::string_view) {});
      redirected_ = true;
      return true;
    case DebugTarget::File:
      break;
  }
  const std::string option = "--debug=" + options.debugPath;
  const char* path = options.debugPath.c_str();
  // Not emptied on open: it may turn out to be a file the run reads.
  fd_ = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd_ < 0 && errno == ENXIO) {
    // A FIFO nobody reads yet: wait for a reader, as a shell's redirection
    // does, and say so; a signal ends the wait.
    WriteWholeLine(STDERR_FILENO, "csi_app: " + option + ": waiting for a reader of the FIFO");
    fd_ = ::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
  }
  if (fd_ < 0) {
    return platform::ReportFailure(error, option + ": cannot open: " + std::strerror(errno));
  }
  // Left without waiting (O_NONBLOCK) for good: the relay waits in poll.
  if (const int flags = ::fcntl(fd_, F_GETFL); flags >= 0 && !(flags & O_NONBLOCK)) {
    ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  }
  struct stat target {};
  if (::fstat(fd_, &target) != 0) {
    return platform::ReportFailure(error, option + ": cannot open: " + std::strerror(errno));
  }
  // A terminal or /dev/null may well serve both; any other file would be
  // overwritten, or fed its own debug lines.
  if (!S_ISCHR(target.st_mode)) {
    for (const ReadFile& file : FilesTheRunReads(options, scriptFd)) {
      if (file.status.st_dev == target.st_dev && file.status.st_ino == target.st_ino) {
        return platform::ReportFailure(error, option + ": is the same file as " + file.option +
                                                  ", which the debug output would overwrite");
      }
    }
  }
  if (S_ISREG(target.st_mode) && ::ftruncate(fd_, 0) != 0) {
    return platform::ReportFailure(error, option + ": cannot empty: " + std::strerror(errno));
  }
  // The tool's threads (the UI thread above all) only ever queue a line: a
  // FIFO nobody reads or a full disk costs lines, counted, never a wait.
  if (std::string why; !relay_.Start(fd_, -1, &why)) {
    return platform::ReportFailure(error, option + ": " + why);
  }
  fd_ = -1;  // the relay's now
  option_ = option;
  platform::SetDebugOutputSink([this](std::string_view line) { relay_.Write(line); });
  redirected_ = true;
  return true;
}

DebugOutput::~DebugOutput() {
  if (redirected_) {
    platform::SetDebugOutputSink({});
  }
  if (fd_ >= 0) {
    ::close(fd_);
  }
  const RelayDrops drops = relay_.Finish(DEBUG_FINISH_BOUND);
  if (drops.lines > 0) {
    WriteWholeLine(STDERR_FILENO, "csi_app: " + option_ + ": " + std::to_string(drops.lines) +
                                      " debug lines could not be written and were dropped");
  }
}

}  // namespace launcher
