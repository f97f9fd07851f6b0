// The MJPEG feed: each new picture on the screen encoded once, as JPEG, for
// every client watching, at most a given number a second, and only while a
// client waits for one. Clients take the newest picture when they are ready
// for one; a slow client misses pictures and holds nobody up, and one that
// takes nothing at all costs no encoding. While no new picture comes, the
// screen is sent again about once a second with a band saying why, so a
// client never waits for ever.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <camera_core/frame_accounting.h>

namespace launcher {

class JpegEncoder;

// A capture time the source did not give.
inline constexpr std::int64_t FEED_TIME_UNKNOWN = -1;

struct FeedPicture {
  std::uint64_t serial = 0;  // grows by one for each picture the feed encodes
  std::vector<std::uint8_t> jpeg;
  // The camera frame on the screen then: its number, and its capture time in
  // microseconds since the Unix epoch; none before the first one was shown.
  bool hasFrame = false;
  std::uint64_t frameSeq = 0;
  std::int64_t captureUs = FEED_TIME_UNKNOWN;
  std::string_view band;  // empty for a live picture
};

// Now, in microseconds since the Unix epoch: the clock of the stream's
// times, one a browser on this machine shares.
std::int64_t WallClockUs();

class PictureFeed {
 public:
  explicit PictureFeed(int maxPerSecond);
  ~PictureFeed();
  PictureFeed(const PictureFeed&) = delete;
  PictureFeed& operator=(const PictureFeed&) = delete;

  // Starts the encoding thread, which sleeps until someone watches.
  void Start();
  // Ends every wait and the thread; idempotent.
  void Stop();

  // A client counts as watching between these two.
  void Watch();
  void Unwatch();

  // The first picture newer than serial, waiting at most timeoutMs; null when
  // none came in time or the feed stopped. A client counts as waiting, and
  // so wakes the encoder, only in here.
  std::shared_ptr<const FeedPicture> WaitNewer(std::uint64_t serial, int timeoutMs);

  // Pictures encoded so far, and clients watching now.
  std::uint64_t Encoded();
  int Watchers();

 private:
  void Run();
  // Until a client waits and the spacing has passed; false once stopping.
  bool WaitForTurn();
  // The band a picture of that frame needs now ("" when it is live); notes
  // whether the camera was read since the last call.
  std::string_view BandFor(const ShownFrame& frame);
  std::shared_ptr<FeedPicture> Encode(JpegEncoder& encoder, std::string* error);

  const int maxPerSecond_;
  std::mutex mutex_;
  std::condition_variable changed_;  // watchers, stopping or a new picture
  int watchers_ = 0;
  int waiting_ = 0;  // clients inside WaitNewer
  bool stopping_ = false;
  std::shared_ptr<const FeedPicture> newest_;
  std::thread thread_;

  // The encoding thread's own: camera reads when last looked at, and when
  // they last grew (0: never).
  std::uint64_t reads_ = 0;
  std::int64_t readNs_ = 0;
  std::chrono::steady_clock::time_point nextAllowed_{};
  std::vector<std::uint16_t> pixels_;
};

}  // namespace launcher
