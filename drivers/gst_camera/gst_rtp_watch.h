// What a pipeline carrying RTP loses on the way: packets missing from the
// sequence numbers at each depayloader's input (or the jitter buffer's own
// count, where it has more), and frames whose RTP timestamp leaves a gap of
// more than 1.5 of the stream's usual steps.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace gst_camera {

class RtpWatch {
 public:
  RtpWatch();

  // Watches every depayloader and jitter buffer of the pipeline, those made
  // later included (rtspsrc and decodebin make theirs once they know the
  // stream). Once a pipeline; the watch outlives it safely.
  void Attach(GstElement* pipeline);

  // From a read: whether the stream carries RTP, and the frames lost since
  // the last read; the packets lost so far go to the camera's figures.
  bool Carries() const;
  std::uint32_t TakeFramesLost();

  // The loss arithmetic itself, for one stream of packets in arrival
  // order; public for the tests.
  struct Counter {
    bool any = false;
    std::uint16_t lastSequence = 0;
    bool anyFrame = false;
    std::uint32_t lastTimestamp = 0;
    std::vector<std::uint32_t> steps;  // the latest frame steps, oldest first
    std::uint64_t packetsLost = 0;
    std::uint64_t framesLost = 0;
    void Packet(std::uint16_t sequence, std::uint32_t timestamp);
  };

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace gst_camera
