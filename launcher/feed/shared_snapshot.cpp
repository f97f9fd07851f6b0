// One PNG encode of the screen for every snapshot request that wants it.
#include "feed/shared_snapshot.h"

#include <platform_seams.h>

#include <new>

#include "encoders/png_writer.h"

namespace launcher {

SharedPng SharedSnapshot::Now(std::string* error) {
  // What the request must see drawn: everything up to now.
  const std::uint64_t wanted = platform::ScreenVersion();
  std::unique_lock lock(mutex_);
  for (;;) {
    if (png_ && version_ && *version_ >= wanted) {
      return png_;
    }
    if (!encoding_) {
      break;
    }
    // One encode at a time: the one under way may be of this very picture,
    // and waiting for it bounds the memory to one copy and one PNG.
    done_.wait(lock);
  }
  encoding_ = true;
  lock.unlock();
  // Read before the copy: the copy holds at least this much.
  const std::uint64_t version = platform::ScreenVersion();
  std::shared_ptr<std::vector<std::uint8_t>> png;
  bool encoded = false;
  try {
    png = std::make_shared<std::vector<std::uint8_t>>();
    encoded = EncodePng(platform::CaptureScreen(), png.get(), error);
  } catch (const std::bad_alloc&) {
    *error = "cannot copy the screen: out of memory; try again later";
  }
  lock.lock();
  encoding_ = false;
  ++encodes_;
  if (encoded) {
    png_ = std::move(png);
    version_ = version;
  }
  done_.notify_all();
  return encoded ? png_ : nullptr;
}

std::uint64_t SharedSnapshot::Encodes() {
  std::lock_guard lock(mutex_);
  return encodes_;
}

}  // namespace launcher
