// The screenshot part file in a static slot, so that the stop at once can
// remove it with nothing but unlink (no allocation, no lock).
#include "outputs/part_file.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace launcher {
namespace {

char partPath[PATH_MAX];
std::atomic<bool> partNoted{false};

}  // namespace

void NotePartFile(const char* path) {
  partNoted.store(false);
  const std::size_t length = std::strlen(path);
  if (length >= sizeof partPath) {
    return;
  }
  std::memcpy(partPath, path, length + 1);
  partNoted.store(true);
}

void ForgetPartFile() { partNoted.store(false); }

void RemovePartFile() {
  if (partNoted.exchange(false)) {
    ::unlink(partPath);
  }
}

}  // namespace launcher
