// The supervisor of one GStreamer pipeline behind a camera, declared for the
// files that define it: the frame path and reads (gst_stream.cpp), the
// start-up (gst_stream_start.cpp) and the watcher (gst_stream_supervise.cpp).
#pragma once

// The platform's header first: GLib defines TRUE and FALSE as macros only
// where they are not defined yet.
#include <camera_protocol.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "gst_frame_slot.h"
#include "gst_pipeline.h"
#include "gst_rtp_watch.h"
#include "gst_state_change.h"
#include "gst_stream.h"
#include "gst_stream_watch.h"

namespace gst_camera {

using Clock = std::chrono::steady_clock;

// How often start-up and the watcher look at the bus.
inline constexpr auto STREAM_BUS_POLL = std::chrono::milliseconds(50);

struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const FrameSize&) const = default;
};

// Set once the program is ending.
extern std::atomic<bool> streamsInterrupted;

class PipelineStream final : public GstStream {
 public:
  PipelineStream(const StreamSetup& setup, PipelineParts parts, NoticeSink notices);
  ~PipelineStream() override;

  void WakeReads() override { slot_.Wake(); }

  // Asks the source for the size when it is new. From a read (the pipeline
  // runs, so a decoder's output is linked and says its own size): whether
  // the source can give it, so that reads wait for a frame in that mode.
  bool AskFor(const FrameSize& size, bool fromRead);

  // Whether what feeds the tail's caps filter (the source through the
  // conversion, which keeps the size) can make frames of this size: a test
  // source, a device mode, a scaler in the description. Under askMutex_.
  bool SourceOffersSize(const FrameSize& size) const;

  // Whether start-up failed because the source's formats did not fit a
  // tail without a decoder.
  // A source too large is not tried again through the decoder, which would
  // take its frames whatever their size, and so make one.
  bool FailedUndecoded() const { return notNegotiated_ && !oversized_ && !parts_.decoded; }

  bool Play(std::string* error);

  std::size_t ReadNewest(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                         std::uint8_t* out, std::chrono::milliseconds wait,
                         camera_core::FrameStamp* stamp,
                         const std::atomic<bool>* cutShort = nullptr) override;

 private:
  // The sink's streaming thread: keep the newest frame, drop the one before.
  static GstFlowReturn OnNewSample(GstAppSink* sink, gpointer self);
  // Start-up waits on the bus for the first frame.
  static void PostFirstFrame(GstAppSink* sink);
  // A source that is not live makes a frame only when a read has taken the
  // one before.
  void PullForRead(Clock::time_point until, FrameSize sized, const ReadEnd& end);
  enum class PullOutcome {
    NoSink,     // the pipeline is being replaced
    Empty,      // the sink held no frame
    OtherSize,  // a frame, not of the size asked (0 x 0: any size)
    Taken,      // a frame for the read
  };
  PullOutcome PullAnnounced(FrameSize sized);

  // Start-up.
  void ConfigureSink();
  bool ChangeToPlaying(Clock::time_point deadline, GstStateChangeReturn& result,
                       std::string* error);
  bool WaitStarted(GstStateChangeReturn result, Clock::time_point deadline, std::string* error);
  bool WaitLiveFirstFrame(Clock::time_point deadline, std::string* error);
  bool WaitFirstPicture(Clock::time_point deadline, std::string* error);
  bool PopStartError(std::string* error, std::chrono::milliseconds wait = STREAM_BUS_POLL);
  static bool StartInterrupted(std::string* error);

  void Notice(const std::string& line);
  // Under askMutex_ or before any reader exists.
  void ApplyAskedCaps();
  void Connect();

  // The watcher.
  void StopForRestart(StreamWatch& watch);
  void Restart(StreamWatch& watch);
  bool ShouldStop() const { return stopping_.load(); }
  void StopBounded();
  void Carry(StreamWatch& watch, const WatchDecision& decision);
  void Watch();
  WatchFrames Frames();

  const StreamSetup setup_;
  // Replaced only by the watcher, under askMutex_; readers touch only its
  // caps filter, under the same lock.
  PipelineParts parts_;
  const NoticeSink notices_;

  std::mutex askMutex_;
  FrameSize asked_;
  bool sourceGivesAsked_ = false;  // the source offers asked_ (SourceOffersSize)
  bool askedLookedAt_ = false;     //   as a read found

  FrameSlot slot_;
  RtpWatch rtp_;  // shared with the probes of every pipeline it watched

  std::atomic<bool> stopping_{false};
  std::atomic<bool> published_{false};
  std::atomic<bool> pulledOnRead_{false};  // not live: reads pull (ConfigureSink)
  std::atomic<std::uint64_t> pulled_{0};   //   frames the reads pulled from the sink
  bool live_ = false;                      // set at start-up, before the watcher exists
  bool notNegotiated_ = false;             // start-up failed on the source's formats
  bool oversized_ = false;                 //   on its size, over STREAM_LARGEST_SIDE
  bool endedAtStart_ = false;              // an end of stream after the first frame, in start-up
  bool progressPending_ = false;           // start-up: a source's progress not complete
  std::string progressText_;               //   and its last words
  // A state change of parts_ given up on: set by start-up, or by the
  // watcher, which is joined before the destructor reads it.
  std::shared_ptr<PendingChange> givenUp_;
  std::thread watcher_;
};

}  // namespace gst_camera
