// The MJPEG feed: each new picture on the screen encoded once, as JPEG, for
// every client watching, at most a given number a second, and only while a
// client waits for one. Clients take the newest picture when they are ready
// for one; a slow client misses pictures and holds nobody up, and one that
// takes nothing at all costs no encoding.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace launcher {

struct FeedPicture {
  std::uint64_t serial = 0;  // grows by one for each picture the feed encodes
  std::vector<std::uint8_t> jpeg;
};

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

  const int maxPerSecond_;
  std::mutex mutex_;
  std::condition_variable changed_;  // watchers, stopping or a new picture
  int watchers_ = 0;
  int waiting_ = 0;  // clients inside WaitNewer
  bool stopping_ = false;
  std::shared_ptr<const FeedPicture> newest_;
  std::thread thread_;
};

}  // namespace launcher
