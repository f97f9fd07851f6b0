// The MJPEG feed's encoding thread and the clients' wait for its pictures.
#include "web/picture_feed.h"

#include <platform_seams.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "base/thread_name.h"
#include "encoders/jpeg_encoder.h"

namespace launcher {
namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for a picture lasts before the thread looks at its
// watchers and at the stop again.
constexpr int FEED_WAIT_SLICE_MS = 100;

}  // namespace

PictureFeed::PictureFeed(int maxPerSecond) : maxPerSecond_(maxPerSecond > 0 ? maxPerSecond : 1) {}

PictureFeed::~PictureFeed() { Stop(); }

void PictureFeed::Start() {
  thread_ = std::thread([this] { Run(); });
}

void PictureFeed::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
}

void PictureFeed::Watch() {
  {
    std::lock_guard lock(mutex_);
    ++watchers_;
  }
  changed_.notify_all();
}

void PictureFeed::Unwatch() {
  std::lock_guard lock(mutex_);
  --watchers_;
}

std::uint64_t PictureFeed::Encoded() {
  std::lock_guard lock(mutex_);
  return newest_ ? newest_->serial : 0;
}

int PictureFeed::Watchers() {
  std::lock_guard lock(mutex_);
  return watchers_;
}

std::shared_ptr<const FeedPicture> PictureFeed::WaitNewer(std::uint64_t serial, int timeoutMs) {
  std::unique_lock lock(mutex_);
  auto ready = [&] { return stopping_ || (newest_ && newest_->serial > serial); };
  if (!ready()) {
    ++waiting_;
    changed_.notify_all();  // the encoder may be asleep
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    // A new picture satisfied every client waiting and counted them off
    // itself; otherwise this one stops waiting now.
    if (!newest_ || newest_->serial <= serial) {
      --waiting_;
    }
  }
  if (stopping_ || !newest_ || newest_->serial <= serial) {
    return nullptr;
  }
  return newest_;
}

void PictureFeed::Run() {
  // Encoding is the web side's heaviest work: never ahead of the camera.
  platform::ScheduleBelowTheTool();
  JpegEncoder encoder;
  std::vector<std::uint16_t> pixels;
  std::uint64_t serial = 0;
  std::uint64_t encodedFrame = platform::PresentedFrameCount();
  // What the screen held at the last encode; none yet, so the first client
  // gets the screen as it is at once, even with capture stopped.
  std::optional<std::uint64_t> encodedVersion;
  const auto spacing = std::chrono::microseconds(1000000 / maxPerSecond_);
  Clock::time_point nextAllowed = Clock::now();
  bool warned = false;
  for (;;) {
    {
      // Nobody waiting for a picture: no work at all, not even a wake per
      // picture. A client busy sending the last one, or stuck, is not waiting.
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || waiting_ > 0; });
      if (stopping_) {
        return;
      }
      // At most maxPerSecond_ pictures: wait out the spacing first, then take
      // whatever the screen shows by then, the newest picture.
      if (changed_.wait_until(lock, nextAllowed, [this] { return stopping_; })) {
        return;
      }
    }
    // A new picture, or any other drawing (a button pressed with capture
    // stopped), noticed within a slice.
    if (encodedVersion == platform::ScreenVersion() &&
        !platform::WaitForPresentedFrames(encodedFrame + 1, FEED_WAIT_SLICE_MS) &&
        encodedVersion == platform::ScreenVersion()) {
      continue;
    }
    encodedFrame = platform::PresentedFrameCount();
    encodedVersion = platform::ScreenVersion();
    nextAllowed = Clock::now() + spacing;
    std::string error;
    std::shared_ptr<FeedPicture> picture;
    try {
      // Sized before the screen's lock is taken: nothing allocates under it.
      pixels.resize(static_cast<std::size_t>(platform::ScreenWidth()) * platform::ScreenHeight());
      picture = std::make_shared<FeedPicture>();
    } catch (const std::bad_alloc&) {
      error = "cannot encode the picture as JPEG: out of memory";
    }
    int width = 0;
    int height = 0;
    if (picture) {
      // Under the screen's lock only for the copy; encoding runs without it,
      // so the tool's drawing never waits for the encoder.
      platform::ReadScreen([&](const std::uint16_t* screen, int w, int h) {
        if (static_cast<std::size_t>(w) * h == pixels.size()) {
          std::memcpy(pixels.data(), screen, pixels.size() * sizeof(std::uint16_t));
          width = w;
          height = h;
        }
      });
    }
    if (!picture || !encoder.Encode(pixels.data(), width, height, &picture->jpeg, &error)) {
      if (!warned) {
        std::fprintf(stderr, "http: %s; the stream shows no new pictures\n", error.c_str());
        warned = true;
      }
      continue;
    }
    picture->serial = ++serial;
    {
      std::lock_guard lock(mutex_);
      newest_ = std::move(picture);
      // Every client waiting had an older picture: this one is theirs, and
      // none of them counts as waiting any more, even before it wakes.
      waiting_ = 0;
    }
    changed_.notify_all();
  }
}

}  // namespace launcher
