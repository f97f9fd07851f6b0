// The NEON screen to 4:2:0 planes kernel: the SSE2 one's arithmetic in
// 16-bit lanes (exact modulo 2^16, as every final value lies in 0..65535),
// with pairwise adds for the blocks and narrowing shifts for the bytes.
#include "encoders/screen_yuv.h"

#if defined(__aarch64__)

#include <arm_neon.h>

namespace launcher {
namespace {

struct ChannelsNeon {
  uint16x8_t red, green, blue;
};

// (c << 3) | (c >> 2) of each channel, straight from the 5-5-5 word.
inline ChannelsNeon WidenNeon(uint16x8_t p) {
  const uint16x8_t high = vdupq_n_u16(0xF8);
  const uint16x8_t low = vdupq_n_u16(0x07);
  return {vorrq_u16(vandq_u16(vshrq_n_u16(p, 7), high), vandq_u16(vshrq_n_u16(p, 12), low)),
          vorrq_u16(vandq_u16(vshrq_n_u16(p, 2), high), vandq_u16(vshrq_n_u16(p, 7), low)),
          vorrq_u16(vandq_u16(vshlq_n_u16(p, 3), high), vandq_u16(vshrq_n_u16(p, 2), low))};
}

inline uint8x8_t LumaNeon(const ChannelsNeon& c) {
  uint16x8_t sum = vmlaq_n_u16(vdupq_n_u16(128), c.red, 77);
  sum = vmlaq_n_u16(sum, c.green, 150);
  sum = vmlaq_n_u16(sum, c.blue, 29);
  return vshrn_n_u16(sum, 8);
}

// The rounded means of eight blocks from two rows of 16 pixels' channel.
inline uint16x8_t BlockMeansNeon(uint16x8_t topFirst, uint16x8_t bottomFirst, uint16x8_t topSecond,
                                 uint16x8_t bottomSecond) {
  return vrshrq_n_u16(
      vpaddq_u16(vaddq_u16(topFirst, bottomFirst), vaddq_u16(topSecond, bottomSecond)), 2);
}

inline uint8x8_t ChromaNeon(uint16x8_t main, uint16x8_t other, uint16x8_t last,
                            std::uint16_t otherFactor, std::uint16_t lastFactor) {
  uint16x8_t sum = vmlaq_n_u16(vdupq_n_u16(0x8080), main, 127);
  sum = vmlsq_n_u16(sum, other, otherFactor);
  sum = vmlsq_n_u16(sum, last, lastFactor);
  return vshrn_n_u16(sum, 8);
}

}  // namespace

void ScreenRowsToYuv420_Neon(const std::uint16_t* top, const std::uint16_t* bottom, int width,
                             std::uint8_t* yTop, std::uint8_t* yBottom, std::uint8_t* cb,
                             std::uint8_t* cr) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const ChannelsNeon t0 = WidenNeon(vld1q_u16(top + x));
    const ChannelsNeon t1 = WidenNeon(vld1q_u16(top + x + 8));
    const ChannelsNeon b0 = WidenNeon(vld1q_u16(bottom + x));
    const ChannelsNeon b1 = WidenNeon(vld1q_u16(bottom + x + 8));
    vst1q_u8(yTop + x, vcombine_u8(LumaNeon(t0), LumaNeon(t1)));
    vst1q_u8(yBottom + x, vcombine_u8(LumaNeon(b0), LumaNeon(b1)));
    const uint16x8_t red = BlockMeansNeon(t0.red, b0.red, t1.red, b1.red);
    const uint16x8_t green = BlockMeansNeon(t0.green, b0.green, t1.green, b1.green);
    const uint16x8_t blue = BlockMeansNeon(t0.blue, b0.blue, t1.blue, b1.blue);
    vst1_u8(cb + x / 2, ChromaNeon(blue, green, red, 84, 43));
    vst1_u8(cr + x / 2, ChromaNeon(red, green, blue, 107, 20));
  }
  ScreenRowsToYuv420_Reference(top + x, bottom + x, width - x, yTop + x, yBottom + x, cb + x / 2,
                               cr + x / 2);
}

}  // namespace launcher

#endif  // __aarch64__
