// The loss arithmetic of an RTP stream: gaps in the sequence numbers are
// packets lost (across the 16-bit wrap, never for a packet late or
// repeated), and a timestamp step of more than 1.5 usual steps loses the
// frames that fit in it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gst_camera/gst_rtp_watch.h"

namespace {

using gst_camera::RtpWatch;

struct Packet {
  std::uint16_t sequence;
  std::uint32_t timestamp;
};

struct RtpCase {
  const char* name;
  std::vector<Packet> packets;
  std::uint64_t packetsLost;
  std::uint64_t framesLost;
};

// 90 kHz at 30 fps: 3000 a frame.
constexpr std::uint32_t STEP = 3000;

std::vector<Packet> Frames(std::uint16_t firstSequence, std::uint32_t firstTimestamp, int frames,
                           int packetsEach = 1) {
  std::vector<Packet> packets;
  std::uint16_t sequence = firstSequence;
  for (int frame = 0; frame < frames; ++frame) {
    for (int packet = 0; packet < packetsEach; ++packet) {
      packets.push_back({sequence++, firstTimestamp + STEP * static_cast<std::uint32_t>(frame)});
    }
  }
  return packets;
}

std::vector<Packet> Join(std::vector<Packet> a, const std::vector<Packet>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RtpWatchCounter, CountsPacketsAndFramesLost) {
  const std::vector<RtpCase> cases = {
      {"a regular stream", Frames(0, 0, 10, 3), 0, 0},
      {"a packet lost inside a frame", Join(Frames(0, 0, 5, 3), Frames(16, 5 * STEP, 5, 3)), 1, 0},
      {"two whole frames lost", Join(Frames(0, 0, 5), Frames(7, 7 * STEP, 5)), 2, 2},
      {"frames the sender dropped before sending", Join(Frames(0, 0, 5), Frames(5, 8 * STEP, 5)), 0,
       3},
      {"across the wrap of the numbers", Join(Frames(65530, 0, 5), Frames(2, 5 * STEP, 5)), 3, 0},
      {"across the wrap of the timestamps",
       Join(Frames(0, 0xFFFFFFFFu - 2 * STEP, 5), Frames(5, 0xFFFFFFFFu + 4 * STEP, 5)), 0, 1},
      {"a packet late or repeated is nothing lost",
       Join(Join(Frames(0, 0, 5), {{3, 3 * STEP}, {4, 4 * STEP}}), Frames(5, 5 * STEP, 5)), 0, 0},
      {"too few steps to know the usual one", Join(Frames(0, 0, 2), Frames(2, 9 * STEP, 2)), 0, 0},
      {"1.5 steps is no loss", Join(Frames(0, 0, 5), {{5, 4 * STEP + STEP * 3 / 2}}), 0, 0},
  };
  for (const RtpCase& each : cases) {
    RtpWatch::Counter counter;
    for (const Packet& packet : each.packets) {
      counter.Packet(packet.sequence, packet.timestamp);
    }
    EXPECT_EQ(counter.packetsLost, each.packetsLost) << each.name;
    EXPECT_EQ(counter.framesLost, each.framesLost) << each.name;
  }
}

}  // namespace
