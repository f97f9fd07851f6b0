// The raw camera: replays a file, mapped into memory, either as an endless
// loop of its bytes (no frame size given) or as a sequence of whole YUV 4:2:2
// frames of a known size, each fitted to the size the tool asks for.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include <report_failure.h>

#include "camera_core.h"
#include "camera_drivers.h"
#include "frame_fit.h"

namespace {

// The file's bytes, mapped read-only: nothing is read until a frame needs
// it, so a file of any size starts at once and costs only the pages a read
// touches (which the kernel may drop again).
class RawMappedFile {
 public:
  RawMappedFile() = default;
  RawMappedFile(const RawMappedFile&) = delete;
  RawMappedFile& operator=(const RawMappedFile&) = delete;
  ~RawMappedFile() {
    if (bytes_) {
      ::munmap(const_cast<std::uint8_t*>(bytes_), size_);
    }
  }

  // On failure returns false with the cause in `cause` (when given).
  bool Map(const std::string& path, std::string* cause) {
    // Non-blocking, so that opening a FIFO with no writer returns at once
    // instead of waiting for one; it is then refused below.
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file < 0) {
      return platform::ReportFailure(cause, std::strerror(errno));
    }
    const bool ok = MapOpenFile(file, cause);
    ::close(file);
    return ok;
  }

  const std::uint8_t* Bytes() const { return bytes_; }
  std::size_t Size() const { return size_; }

 private:
  bool MapOpenFile(int file, std::string* cause) {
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
      return platform::ReportFailure(cause, "too large to map on this system");
    }
    const std::size_t size = static_cast<std::size_t>(status.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, file, 0);
    if (mapped == MAP_FAILED) {
      return platform::ReportFailure(cause, std::string("cannot map: ") + std::strerror(errno));
    }
    ::madvise(mapped, size, MADV_SEQUENTIAL);
    bytes_ = static_cast<const std::uint8_t*>(mapped);
    size_ = size;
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

  const std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
};

// No frame size: the stream as it stands, the file an endless loop of bytes.
class RawByteLoopSource final : public camera_core::FrameSource {
 public:
  explicit RawByteLoopSource(std::unique_ptr<RawMappedFile> file) : file_(std::move(file)) {}

  std::size_t Fill(const camera_core::FrameRequest& request, std::uint8_t* out) const override {
    const std::size_t frameBytes = std::size_t{request.width} * request.height * 2;
    const std::uint8_t* bytes = file_->Bytes();
    const std::size_t size = file_->Size();
    std::size_t position = static_cast<std::size_t>(request.streamOffset % size);
    for (std::size_t done = 0; done < frameBytes;) {
      const std::size_t run = std::min(frameBytes - done, size - position);
      std::memcpy(out + done, bytes + position, run);
      done += run;
      position = 0;
    }
    return frameBytes;
  }

 private:
  const std::unique_ptr<RawMappedFile> file_;  // never empty
};

// A known frame size: whole frames in turn, looping, each fitted to the size
// and format of the read.
class RawFrameSequenceSource final : public camera_core::FrameSource {
 public:
  RawFrameSequenceSource(std::unique_ptr<RawMappedFile> file, const RawCameraOptions& options)
      : file_(std::move(file)),
        width_(options.width),
        height_(options.height),
        frameBytes_(std::size_t{options.width} * options.height * 2),
        frameCount_(file_->Size() / frameBytes_),
        limitedRange_(options.limitedRange) {}

  std::size_t Fill(const camera_core::FrameRequest& request, std::uint8_t* out) const override {
    const std::uint64_t frame = request.sequence % frameCount_;
    const camera_core::YuyvPicture picture{file_->Bytes() + frame * frameBytes_, width_, height_,
                                           limitedRange_};
    camera_core::FitYuyvPicture(picture, request.width, request.height, request.format, out);
    return std::size_t{request.width} * request.height * 2;
  }

 private:
  const std::unique_ptr<RawMappedFile> file_;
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
  auto file = std::make_unique<RawMappedFile>();
  std::string cause;
  if (!file->Map(options.path, &cause)) {
    return platform::ReportFailure(error,
                                   "raw camera: cannot read '" + options.path + "': " + cause);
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
