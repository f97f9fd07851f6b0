// Files written whole under a part name and renamed into place.
#include "base/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "base/write_all.h"

namespace launcher {
namespace {

constexpr int WHOLE_FILE_CREATE_FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// Hidden names taken by someone else are passed over; this many is a folder
// that is being played with.
constexpr int WHOLE_FILE_NAME_ATTEMPTS = 100;

}  // namespace

WholeFile::WholeFile(std::string target, PartName name, mode_t mode)
    : target_(std::move(target)), name_(name), mode_(mode) {}

bool WholeFile::Fail(Step step) {
  const int cause = errno;
  failedStep_ = step;
  Abandon();
  errno = cause;
  return false;
}

bool WholeFile::OpenPart(const std::string& path) {
  // Noted from before the create, so that an immediate stop at any moment
  // finds the file it must remove.
  if (!note_.Claim()) {
    return Fail(Step::Note);
  }
  fd_ = ::open(path.c_str(), WHOLE_FILE_CREATE_FLAGS, mode_);
  if (fd_ < 0) {
    const int cause = errno;
    note_.Forget();
    errno = cause;
    return false;
  }
  part_ = path;
  created_ = true;
  note_.Created(part_.c_str());
  return true;
}

bool WholeFile::CreateSuffixed() {
  const std::string path = target_ + ".part";
  if (OpenPart(path)) {
    return true;
  }
  // A stale part file (unlink removes a link, not its target): once more.
  if (failedStep_ != Step::Note && errno == EEXIST && ::unlink(path.c_str()) == 0 &&
      OpenPart(path)) {
    return true;
  }
  return failedStep_ == Step::Note ? false : Fail(Step::Create);
}

bool WholeFile::CreateHidden() {
  static std::atomic<unsigned> serial{0};
  const std::filesystem::path target(target_);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  for (int attempt = 0; attempt < WHOLE_FILE_NAME_ATTEMPTS; ++attempt) {
    const std::string name = "." + target.filename().string() + "." + std::to_string(::getpid()) +
                             "." + std::to_string(serial.fetch_add(1)) + ".part";
    if (OpenPart((folder / name).string())) {
      return true;
    }
    if (failedStep_ == Step::Note) {
      return false;
    }
    if (errno != EEXIST) {
      return Fail(Step::Create);
    }
  }
  errno = EEXIST;
  return Fail(Step::Create);
}

bool WholeFile::Create() {
  Abandon();
  failedStep_ = Step::Create;
  return name_ == PartName::Suffix ? CreateSuffixed() : CreateHidden();
}

bool WholeFile::Write(const void* bytes, std::size_t size) {
  if (fd_ < 0) {
    errno = EBADF;
    return Fail(Step::Write);
  }
  return WriteAll(fd_, bytes, size) || Fail(Step::Write);
}

bool WholeFile::Commit() {
  if (fd_ < 0) {
    errno = EBADF;
    return Fail(Step::Write);
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    return Fail(Step::Write);
  }
  if (::rename(part_.c_str(), target_.c_str()) != 0) {
    return Fail(Step::Commit);
  }
  created_ = false;
  note_.Forget();
  return true;
}

void WholeFile::Abandon() {
  const int cause = errno;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (created_) {
    ::unlink(part_.c_str());
    created_ = false;
  }
  note_.Forget();
  errno = cause;
}

bool WriteWholeFile(const std::string& target, std::string_view bytes) {
  WholeFile file(target);
  return file.Create() && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

}  // namespace launcher
