// The MJPEG feed's encoding thread and the clients' wait for its pictures.
#include "feed/picture_feed.h"

#include <unistd.h>

#include <camera_core/camera_figures.h>
#include <camera_core/frame_accounting.h>
#include <monotonic_clock.h>
#include <platform_seams.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "base/line_output.h"
#include "encoders/jpeg_encoder.h"
#include "feed/picture_band.h"

namespace launcher {
namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for a picture lasts before the thread looks at its
// watchers and at the stop again.
constexpr int FEED_WAIT_SLICE_MS = 100;
// A screen that stands still is sent again this often, with its band.
constexpr auto REPEAT_PERIOD = std::chrono::milliseconds(1000);
// No picture for this long: the band says why.
constexpr std::int64_t BAND_AFTER_NS = 1'000'000'000;

}  // namespace

std::int64_t WallClockUs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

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

bool PictureFeed::WaitForTurn() {
  // Nobody waiting for a picture: no work at all, not even a wake per
  // picture. A client busy sending the last one, or stuck, is not waiting.
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stopping_ || waiting_ > 0; });
  if (stopping_) {
    return false;
  }
  // At most maxPerSecond_ pictures: wait out the spacing first, then take
  // whatever the screen shows by then, the newest picture.
  return !changed_.wait_until(lock, nextAllowed_, [this] { return stopping_; });
}

std::string_view PictureFeed::BandFor(const ShownFrame& frame) {
  const std::int64_t now = platform::MonotonicNowNs();
  const std::uint64_t reads = ReadCameraFigures().reads;
  if (reads != reads_) {
    reads_ = reads;
    readNs_ = now;
  }
  const auto recent = [now](std::int64_t at) { return at > 0 && now - at < BAND_AFTER_NS; };
  if (frame.known && recent(frame.shownNs)) {
    return {};
  }
  // The tool reads the camera only while it captures: reads without
  // pictures are a camera that delivers nothing.
  return recent(readNs_) ? BAND_NO_SIGNAL : BAND_CAPTURE_STOPPED;
}

std::shared_ptr<FeedPicture> PictureFeed::Encode(JpegEncoder& encoder, std::string* error) {
  std::shared_ptr<FeedPicture> picture;
  try {
    // Sized before the screen's lock is taken: nothing allocates under it.
    pixels_.resize(static_cast<std::size_t>(platform::ScreenWidth()) * platform::ScreenHeight());
    picture = std::make_shared<FeedPicture>();
  } catch (const std::bad_alloc&) {
    *error = "cannot encode the picture as JPEG: out of memory";
    return nullptr;
  }
  int width = 0;
  int height = 0;
  ShownFrame frame;
  // Under the screen's lock only for the copy; encoding runs without it, so
  // the tool's drawing never waits for the encoder. The shown frame read
  // under the same lock is the one in the copy.
  platform::ReadScreen([&](const std::uint16_t* screen, int w, int h) {
    if (static_cast<std::size_t>(w) * h == pixels_.size()) {
      std::memcpy(pixels_.data(), screen, pixels_.size() * sizeof(std::uint16_t));
      width = w;
      height = h;
    }
    frame = ReadShownFrame();
  });
  const std::string_view band = BandFor(frame);
  if (!band.empty() && width > 0) {
    DrawPictureBand(pixels_.data(), width, height, band);
  }
  if (!encoder.Encode(pixels_.data(), width, height, &picture->jpeg, error)) {
    return nullptr;
  }
  picture->hasFrame = frame.known;
  picture->frameSeq = frame.sequence;
  if (frame.known && frame.captureNs != camera_core::FRAME_TIME_UNKNOWN) {
    picture->captureUs = WallClockUs() - (platform::MonotonicNowNs() - frame.captureNs) / 1000;
  }
  picture->band = band;
  return picture;
}

void PictureFeed::Run() {
  // Encoding is the web side's heaviest work: never ahead of the camera.
  platform::ScheduleBelowTheTool();
  JpegEncoder encoder;
  reads_ = ReadCameraFigures().reads;
  std::uint64_t serial = 0;
  std::uint64_t encodedFrame = platform::PresentedFrameCount();
  // What the screen held at the last encode; none yet, so the first client
  // gets the screen as it is at once, even with capture stopped.
  std::optional<std::uint64_t> encodedVersion;
  Clock::time_point encodedAt;
  const auto spacing = std::chrono::microseconds(1000000 / maxPerSecond_);
  bool warned = false;
  while (WaitForTurn()) {
    // A new picture, or any other drawing (a button pressed with capture
    // stopped), noticed within a slice; with neither, the screen again
    // about once a second.
    const bool unchanged =
        encodedVersion == platform::ScreenVersion() &&
        !platform::WaitForPresentedFrames(encodedFrame + 1, FEED_WAIT_SLICE_MS) &&
        encodedVersion == platform::ScreenVersion();
    if (unchanged && Clock::now() - encodedAt < REPEAT_PERIOD) {
      continue;
    }
    encodedFrame = platform::PresentedFrameCount();
    encodedVersion = platform::ScreenVersion();
    encodedAt = Clock::now();
    nextAllowed_ = encodedAt + spacing;
    std::string error;
    std::shared_ptr<FeedPicture> picture = Encode(encoder, &error);
    if (!picture) {
      if (!warned) {
        WriteWholeLine(STDERR_FILENO, "http: " + error + "; the stream shows no new pictures");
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
