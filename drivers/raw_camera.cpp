// The raw camera: replays the bytes of a file, read once at activation, as an
// endless stream of frames of whatever size is current.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "camera_core.h"
#include "camera_drivers.h"

namespace {

// Far beyond any sensible replay; keeps a wrong path (a device, a huge file)
// from taking the machine's memory.
constexpr std::size_t RAW_LARGEST_FILE = std::size_t{1} << 30;

class RawFrameSource final : public camera_core::FrameSource {
 public:
  explicit RawFrameSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::size_t Fill(const camera_core::FrameRequest& request, std::uint8_t* out) const override {
    const std::size_t frameBytes = std::size_t{request.width} * request.height * 2;
    std::size_t position = static_cast<std::size_t>(request.streamOffset % bytes_.size());
    for (std::size_t done = 0; done < frameBytes;) {
      const std::size_t run = std::min(frameBytes - done, bytes_.size() - position);
      std::memcpy(out + done, bytes_.data() + position, run);
      done += run;
      position = 0;
    }
    return frameBytes;
  }

 private:
  const std::vector<std::uint8_t> bytes_;  // never empty
};

// Reads the whole file; on failure returns false with the cause in `cause`.
bool RawReadFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& cause) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    cause = std::strerror(errno);
    return false;
  }
  struct stat status {};
  bool ok = ::fstat(file, &status) == 0;
  if (!ok) {
    cause = std::strerror(errno);
  } else if (S_ISDIR(status.st_mode)) {
    cause = std::strerror(EISDIR);
    ok = false;
  } else if (S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) <= RAW_LARGEST_FILE) {
    bytes.reserve(static_cast<std::size_t>(status.st_size));
  }
  std::uint8_t chunk[1 << 16];
  while (ok) {
    const ssize_t got = ::read(file, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      cause = std::strerror(errno);
      ok = false;
    } else if (got == 0) {
      break;
    } else if (bytes.size() + static_cast<std::size_t>(got) > RAW_LARGEST_FILE) {
      cause = "larger than " + std::to_string(RAW_LARGEST_FILE) + " bytes";
      ok = false;
    } else {
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
  }
  ::close(file);
  if (ok && bytes.empty()) {
    cause = "the file is empty";
    ok = false;
  }
  return ok;
}

}  // namespace

bool ActivateRawCamera(const std::string& path, std::string* error) {
  std::vector<std::uint8_t> bytes;
  std::string cause;
  if (!RawReadFile(path, bytes, cause)) {
    camera_core::ReportError(error, "raw camera: cannot read '" + path + "': " + cause);
    return false;
  }
  return camera_core::ActivateCameraSource(std::make_shared<RawFrameSource>(std::move(bytes)), {},
                                           error);
}
