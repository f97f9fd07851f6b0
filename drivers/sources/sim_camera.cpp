// The simulated sensor: a test pattern rendered once per size and format and
// scrolled a few rows each frame, so every read is one copy of the frame.
// It numbers its frames and stamps each with the moment it was due, and on
// request loses every Nth frame before the driver sees it.
#include <monotonic_clock.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include <report_failure.h>

#include "camera_core/camera_core.h"
#include "camera_core/camera_drivers.h"

namespace {

struct Rgb {
  int red;
  int green;
  int blue;
};

// 75% colour bars, left to right; at 75% every bar stays inside the range of
// U and V under the device's conversion factors.
constexpr int SIM_BAR_LEVEL = 191;
constexpr Rgb SIM_BARS[] = {
    {SIM_BAR_LEVEL, SIM_BAR_LEVEL, SIM_BAR_LEVEL},  // white
    {SIM_BAR_LEVEL, SIM_BAR_LEVEL, 0},              // yellow
    {0, SIM_BAR_LEVEL, SIM_BAR_LEVEL},              // cyan
    {0, SIM_BAR_LEVEL, 0},                          // green
    {SIM_BAR_LEVEL, 0, SIM_BAR_LEVEL},              // magenta
    {SIM_BAR_LEVEL, 0, 0},                          // red
    {0, 0, SIM_BAR_LEVEL},                          // blue
    {0, 0, 0},                                      // black
};
constexpr int SIM_BAR_COUNT = sizeof(SIM_BARS) / sizeof(SIM_BARS[0]);

// The scrolling band across the bars: a grey ramp, under which a wrong
// luma scale or clipping shows, then one-pixel stripes, under which swapped
// luma and chroma bytes turn to colour at once.
constexpr int SIM_RAMP_FRACTION = 8;     // the ramp is height / 8 rows
constexpr int SIM_STRIPE_FRACTION = 16;  // the stripes are height / 16 rows
// The pattern moves down by height / 32 rows a frame: a full turn in about a
// second at 30 frames per second.
constexpr int SIM_SCROLL_FRACTION = 32;
// Patterns kept at once: both formats of the current and the previous size.
constexpr std::size_t SIM_CACHED_PATTERNS = 4;

// The conversion factors of the device's YUV to RGB formula (R = Y + 1.37
// (V - 128), G = Y - 0.33 (U - 128) - 0.70 (V - 128), B = Y + 1.73 (U - 128)),
// inverted so the tool's conversion gives the bars back.
constexpr double SIM_RED_FROM_V = 1.37;
constexpr double SIM_BLUE_FROM_U = 1.73;

int SimClampByte(double value) { return std::clamp(static_cast<int>(std::lround(value)), 0, 255); }

int SimLuma(const Rgb& colour) {
  return SimClampByte(0.299 * colour.red + 0.587 * colour.green + 0.114 * colour.blue);
}

Rgb SimPixel(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  const std::uint32_t rampRows = std::max<std::uint32_t>(2, height / SIM_RAMP_FRACTION);
  const std::uint32_t stripeRows = std::max<std::uint32_t>(2, height / SIM_STRIPE_FRACTION);
  if (y < rampRows) {
    const int grey = width > 1 ? static_cast<int>(x * 255 / (width - 1)) : 0;
    return {grey, grey, grey};
  }
  if (y < rampRows + stripeRows) {
    const int level = (x % 2 == 0) ? 0 : 255;
    return {level, level, level};
  }
  // Bars change on pixel pairs so no YUV pair straddles two colours.
  const std::uint32_t pairStart = x & ~1u;
  return SIM_BARS[pairStart * SIM_BAR_COUNT / width];
}

void SimRenderRowYuv(std::uint32_t y, std::uint32_t width, std::uint32_t height,
                     std::uint8_t* row) {
  for (std::uint32_t x = 0; x < width; x += 2) {
    const Rgb left = SimPixel(x, y, width, height);
    const Rgb right = SimPixel(x + 1, y, width, height);
    const int lumaLeft = SimLuma(left);
    const int lumaRight = SimLuma(right);
    const double lumaMean = (lumaLeft + lumaRight) / 2.0;
    const double blueMean = (left.blue + right.blue) / 2.0;
    const double redMean = (left.red + right.red) / 2.0;
    row[0] = static_cast<std::uint8_t>(lumaLeft);
    row[1] = static_cast<std::uint8_t>(SimClampByte((blueMean - lumaMean) / SIM_BLUE_FROM_U + 128));
    row[2] = static_cast<std::uint8_t>(lumaRight);
    row[3] = static_cast<std::uint8_t>(SimClampByte((redMean - lumaMean) / SIM_RED_FROM_V + 128));
    row += 4;
  }
}

// 5-5-5 words stored high byte first: the order in which the tool's RGB
// presentation, which copies the frame one byte on, shows the colours right.
void SimRenderRowRgb(std::uint32_t y, std::uint32_t width, std::uint32_t height,
                     std::uint8_t* row) {
  for (std::uint32_t x = 0; x < width; ++x) {
    const Rgb colour = SimPixel(x, y, width, height);
    const unsigned word = (static_cast<unsigned>(colour.red >> 3) << 10) |
                          (static_cast<unsigned>(colour.green >> 3) << 5) |
                          static_cast<unsigned>(colour.blue >> 3);
    row[0] = static_cast<std::uint8_t>(word >> 8);
    row[1] = static_cast<std::uint8_t>(word & 0xFF);
    row += 2;
  }
}

struct SimPatternKey {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t format;
  bool operator==(const SimPatternKey&) const = default;
};

std::shared_ptr<const std::vector<std::uint8_t>> SimRenderPattern(const SimPatternKey& key) {
  const std::size_t rowBytes = std::size_t{key.width} * 2;
  auto pattern = std::make_shared<std::vector<std::uint8_t>>(rowBytes * key.height);
  for (std::uint32_t y = 0; y < key.height; ++y) {
    std::uint8_t* row = pattern->data() + rowBytes * y;
    if (key.format == CAMERA_FORMAT_RGB) {
      SimRenderRowRgb(y, key.width, key.height, row);
    } else {
      SimRenderRowYuv(y, key.width, key.height, row);
    }
  }
  return pattern;
}

// Sensor frame n is the Nth of a fault's period when n + 1 is a multiple of N.
bool SimFaultFrame(std::uint64_t number, int every) {
  return every > 0 && (number + 1) % static_cast<std::uint64_t>(every) == 0;
}

// A black frame: Y 0 with neutral chroma, or 5-5-5 zero.
std::size_t SimFillBlack(const camera_core::FrameRequest& request, std::uint8_t* out) {
  const std::size_t frameBytes = std::size_t{request.width} * request.height * 2;
  if (request.format == CAMERA_FORMAT_RGB) {
    std::memset(out, 0, frameBytes);
    return frameBytes;
  }
  for (std::size_t index = 0; index < frameBytes; index += 4) {
    out[index] = 0;
    out[index + 1] = 128;
    out[index + 2] = 0;
    out[index + 3] = 128;
  }
  return frameBytes;
}

class SimFrameSource final : public camera_core::FrameSource {
 public:
  explicit SimFrameSource(const SimCameraOptions& options) : options_(options) {}

  std::size_t Fill(const camera_core::FrameRequest& request, std::uint8_t* out,
                   camera_core::FrameStamp* stamp) const override {
    const std::uint64_t number = request.sequence;
    stamp->sequence = number;
    stamp->numbered = true;
    // The sensor captures a frame when it is due (unpaced, when it is asked)
    // and hands it over at once: one time for both, and no clock read for
    // a paced sim. A sensor slow to start captures its first frame late.
    if (request.captureStart && options_.startupMs > 0) {
      if (!WaitStartup(request)) {
        return 0;  // cut short: the frame was never captured
      }
      stamp->captureNs = platform::MonotonicNowNs();
    } else {
      stamp->captureNs = request.dueNs != camera_core::FRAME_TIME_UNKNOWN
                             ? request.dueNs
                             : platform::MonotonicNowNs();
    }
    stamp->arrivalNs = stamp->captureNs;
    stamp->pulled = request.dueNs == camera_core::FRAME_TIME_UNKNOWN;
    // A frozen frame shows the picture of the frame before it, black or not.
    const bool frozen = number > 0 && SimFaultFrame(number, options_.freezeEvery);
    const std::uint64_t shown = frozen ? number - 1 : number;
    if (SimFaultFrame(number, options_.blackEvery) ||
        (frozen && SimFaultFrame(shown, options_.blackEvery))) {
      return SimFillBlack(request, out);
    }

    const SimPatternKey key{request.width, request.height, request.format};
    const std::shared_ptr<const std::vector<std::uint8_t>> pattern = Pattern(key);
    const std::size_t rowBytes = std::size_t{request.width} * 2;
    const std::uint64_t step = std::max<std::uint32_t>(1, request.height / SIM_SCROLL_FRACTION);
    // Whole rows only, so YUV pairs stay aligned. The sensor's own frame
    // number moves the pattern, so a lost frame shows as a longer step.
    const std::size_t firstRow = static_cast<std::size_t>((shown * step) % request.height);
    const std::size_t frameBytes = rowBytes * request.height;
    // The pattern from its first row down, then from its top: one copy of
    // the frame in two runs, out of a pattern kept once.
    const std::size_t headBytes = rowBytes * firstRow;
    std::memcpy(out, pattern->data() + headBytes, frameBytes - headBytes);
    std::memcpy(out + (frameBytes - headBytes), pattern->data(), headBytes);
    return frameBytes;
  }

 private:
  // Sensor frame n is lost when n + 1 is a multiple of loseEvery, so the
  // driver sees loseEvery - 1 frames of every loseEvery.
  void WakeReads() const override {
    // Under the lock, so that a wait between its look at the flag and its
    // sleep is already asleep when the wake comes.
    { std::lock_guard lock(startupMutex_); }
    startupWake_.notify_all();
  }

  std::uint64_t LostBefore(std::uint64_t slot) const override {
    return options_.loseEvery < 2 ? 0 : slot / static_cast<std::uint64_t>(options_.loseEvery);
  }

  std::shared_ptr<const std::vector<std::uint8_t>> Pattern(const SimPatternKey& key) const {
    std::lock_guard lock(cacheMutex_);
    const auto found =
        std::find_if(cache_.begin(), cache_.end(),
                     [&key](const CachedPattern& entry) { return entry.key == key; });
    if (found != cache_.end()) {
      cache_.splice(cache_.begin(), cache_, found);
      return cache_.front().pattern;
    }
    // Rendered under the lock: a second reader of the same size waits for
    // this one rather than rendering it again.
    cache_.push_front({key, SimRenderPattern(key)});
    if (cache_.size() > SIM_CACHED_PATTERNS) {
      cache_.pop_back();
    }
    return cache_.front().pattern;
  }

  struct CachedPattern {
    SimPatternKey key;
    std::shared_ptr<const std::vector<std::uint8_t>> pattern;
  };
  const SimCameraOptions options_;
  // A sensor slow to start: its first frame after a start comes
  // startupMs later, unless the reads are cut short first.
  bool WaitStartup(const camera_core::FrameRequest& request) const {
    std::unique_lock lock(startupMutex_);
    return !startupWake_.wait_for(lock, std::chrono::milliseconds(options_.startupMs),
                                  [&] { return request.cutShort && request.cutShort->load(); });
  }

  mutable std::mutex startupMutex_;
  mutable std::condition_variable startupWake_;
  mutable std::mutex cacheMutex_;
  mutable std::list<CachedPattern> cache_;  // most recently used first
};

}  // namespace

bool ActivateSimCamera(const SimCameraOptions& options, std::string* error) {
  if (options.framesPerSecond < 0) {
    return platform::ReportFailure(error, "sim camera: frames per second must not be negative");
  }
  if (options.dropEvery < 0) {
    return platform::ReportFailure(error, "sim camera: the drop interval must not be negative");
  }
  if (options.loseEvery < 0 || options.loseEvery == 1) {
    return platform::ReportFailure(
        error,
        "sim camera: the loss interval must be 0 (none) or 2 or more (1 would lose every "
        "frame)");
  }
  if (options.freezeEvery < 0 || options.freezeEvery == 1) {
    return platform::ReportFailure(
        error,
        "sim camera: the freeze interval must be 0 (none) or 2 or more (1 would repeat every "
        "frame, and there would be no picture to repeat)");
  }
  if (options.blackEvery < 0 || options.startupMs < 0) {
    return platform::ReportFailure(
        error, "sim camera: the black interval and the start-up delay must not be negative");
  }
  return camera_core::ActivateCameraSource(std::make_shared<SimFrameSource>(options),
                                           {options.framesPerSecond, options.dropEvery}, error);
}
