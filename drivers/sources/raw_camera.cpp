// The raw camera: replays a file, read a frame at a time, either as an
// endless loop of its bytes (no frame size given) or as a sequence of whole
// YUV 4:2:2 frames of a known size, each fitted to the size the tool asks
// for. A file that shrinks or fails while it plays is one line, and the
// reads past its end deliver nothing.
#include <fcntl.h>
#include <monotonic_clock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <report_failure.h>

#include "camera_core/camera_core.h"
#include "camera_core/camera_drivers.h"
#include "pixels/frame_fit.h"

namespace {

// The open file, read with pread at each frame: nothing is read until a
// frame needs it, so a file of any size starts at once, and only the frame
// being read is in the process's memory (a mapping would keep every page it
// touched, and fault with SIGBUS when the file shrinks under it).
class RawFile {
 public:
  RawFile() = default;
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;
  ~RawFile() {
    if (file_ >= 0) {
      ::close(file_);
    }
  }

  // On failure returns false with the cause in `cause` (when given).
  bool Open(const std::string& path, std::string* cause) {
    // Non-blocking, so that opening a FIFO with no writer returns at once
    // instead of waiting for one; it is then refused below.
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file < 0) {
      return platform::ReportFailure(cause, std::strerror(errno));
    }
    if (!Check(file, cause)) {
      ::close(file);
      return false;
    }
    ::posix_fadvise(file, 0, 0, POSIX_FADV_SEQUENTIAL);
    file_ = file;
    path_ = path;
    return true;
  }

  std::size_t Size() const { return size_; }

  // Reads count bytes at offset, all or nothing: a short read (the file
  // shrank) or a failure is one line on standard error, the first time.
  bool ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const {
    std::size_t done = 0;
    while (done < count) {
      const ssize_t got =
          ::pread(file_, out + done, count - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        ReportShortRead(got < 0 ? std::strerror(errno) : "it is shorter than when it was opened");
        return false;
      }
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  void ReportShortRead(const char* why) const {
    if (reported_.exchange(true)) {
      return;
    }
    const std::string line = "raw camera: cannot read '" + path_ + "' while playing: " + why +
                             "; reads past what is left deliver nothing\n";
    // One write, so the line never interleaves with another thread's output.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
  }

  bool Check(int file, std::string* cause) {
    struct stat status {};
    if (::fstat(file, &status) != 0) {
      return platform::ReportFailure(cause, std::strerror(errno));
    }
    if (S_ISDIR(status.st_mode)) {
      return platform::ReportFailure(cause, std::strerror(EISDIR));
    }
    if (!S_ISREG(status.st_mode)) {
      // A FIFO, socket or device has no length to replay and may block.
      return platform::ReportFailure(
          cause, std::string("not a regular file (") + RawFileKind(status.st_mode) + ")");
    }
    if (status.st_size == 0) {
      return platform::ReportFailure(cause, "the file is empty");
    }
    if (static_cast<std::uint64_t>(status.st_size) > std::numeric_limits<std::size_t>::max()) {
      platform::ReportFailure(cause, "too large for this system");
      return false;
    }
    size_ = static_cast<std::size_t>(status.st_size);
    return true;
  }

  static const char* RawFileKind(mode_t mode) {
    if (S_ISFIFO(mode)) {
      return "a FIFO";
    }
    if (S_ISCHR(mode)) {
      return "a character device";
    }
    if (S_ISBLK(mode)) {
      return "a block device";
    }
    if (S_ISSOCK(mode)) {
      return "a socket";
    }
    return "not a plain file";
  }

  int file_ = -1;
  std::size_t size_ = 0;  // as opened
  std::string path_;
  mutable std::atomic<bool> reported_{false};
};

// A file's frames are numbered in the order they are read, on through each
// loop (a loop loses nothing); a file knows no capture time, so only the
// moment of the read is stamped. Unpaced, it is read only as fast as the
// reads come.
void RawStamp(const camera_core::FrameRequest& request, camera_core::FrameStamp* stamp) {
  stamp->sequence = request.sequence;
  stamp->numbered = true;
  stamp->arrivalNs = platform::MonotonicNowNs();
  stamp->pulled = request.dueNs == camera_core::FRAME_TIME_UNKNOWN;
}

// A frame's bytes on their way from the file: read whole before any reaches
// the tool's buffer, which a failed read must leave untouched. One buffer a
// reading thread, kept for its next read.
std::uint8_t* RawScratch(std::size_t bytes) {
  thread_local std::vector<std::uint8_t> scratch;
  if (scratch.size() < bytes) {
    scratch.resize(bytes);
  }
  return scratch.data();
}

// No frame size: the stream as it stands, the file an endless loop of bytes.
class RawByteLoopSource final : public camera_core::FrameSource {
 public:
  explicit RawByteLoopSource(std::unique_ptr<RawFile> file) : file_(std::move(file)) {}

  std::size_t Fill(const camera_core::FrameRequest& request, std::uint8_t* out,
                   camera_core::FrameStamp* stamp) const override {
    RawStamp(request, stamp);
    const std::size_t frameBytes = std::size_t{request.width} * request.height * 2;
    const std::size_t size = file_->Size();
    std::uint8_t* frame = RawScratch(frameBytes);
    std::size_t position = static_cast<std::size_t>(request.streamOffset % size);
    for (std::size_t done = 0; done < frameBytes;) {
      const std::size_t run = std::min(frameBytes - done, size - position);
      if (!file_->ReadAt(position, frame + done, run)) {
        return 0;
      }
      done += run;
      position = 0;
    }
    std::memcpy(out, frame, frameBytes);
    return frameBytes;
  }

 private:
  const std::unique_ptr<RawFile> file_;  // never empty
};

// A known frame size: whole frames in turn, looping, each fitted to the size
// and format of the read.
class RawFrameSequenceSource final : public camera_core::FrameSource {
 public:
  RawFrameSequenceSource(std::unique_ptr<RawFile> file, const RawCameraOptions& options)
      : file_(std::move(file)),
        width_(options.width),
        height_(options.height),
        frameBytes_(std::size_t{options.width} * options.height * 2),
        frameCount_(file_->Size() / frameBytes_),
        limitedRange_(options.limitedRange) {}

  std::size_t Fill(const camera_core::FrameRequest& request, std::uint8_t* out,
                   camera_core::FrameStamp* stamp) const override {
    RawStamp(request, stamp);
    const std::uint64_t frame = request.sequence % frameCount_;
    std::uint8_t* bytes = RawScratch(frameBytes_);
    if (!file_->ReadAt(frame * frameBytes_, bytes, frameBytes_)) {
      return 0;
    }
    const pixels::YuyvPicture picture{bytes, width_, height_, limitedRange_};
    pixels::FitYuyvPicture(picture, request.width, request.height, request.format, out);
    return std::size_t{request.width} * request.height * 2;
  }

 private:
  const std::unique_ptr<RawFile> file_;
  const std::uint32_t width_;
  const std::uint32_t height_;
  const std::size_t frameBytes_;
  const std::uint64_t frameCount_;  // at least 1
  const bool limitedRange_;
};

}  // namespace

bool ActivateRawCamera(const std::string& path, std::string* error) {
  return ActivateRawCamera(RawCameraOptions{path}, error);
}

bool ActivateRawCamera(const RawCameraOptions& options, std::string* error) {
  auto file = std::make_unique<RawFile>();
  std::string cause;
  if (!file->Open(options.path, &cause)) {
    platform::ReportFailure(error, "raw camera: cannot read '" + options.path + "': " + cause);
    return false;
  }
  if (options.width == 0 && options.height == 0) {
    return camera_core::ActivateCameraSource(std::make_shared<RawByteLoopSource>(std::move(file)),
                                             {}, error);
  }
  const std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
  if (options.width < 2 || options.width % 2 != 0 || options.height == 0 ||
      options.width > RAW_FRAME_MAX_SIDE || options.height > RAW_FRAME_MAX_SIDE) {
    return platform::ReportFailure(error, "raw camera: frame size " + size +
                                              " is not an even width and a height of 1.." +
                                              std::to_string(RAW_FRAME_MAX_SIDE));
  }
  const std::size_t frameBytes = std::size_t{options.width} * options.height * 2;
  if (file->Size() % frameBytes != 0) {
    return platform::ReportFailure(
        error, "raw camera: '" + options.path + "' holds " + std::to_string(file->Size()) +
                   " bytes, not a whole number of " + size + " frames (" +
                   std::to_string(frameBytes) + " bytes each)");
  }
  return camera_core::ActivateCameraSource(
      std::make_shared<RawFrameSequenceSource>(std::move(file), options),
      camera_core::FramePacing{options.framesPerSecond, 0}, error);
}
