// The NEON ARGB to camera 5-5-5 packing kernel for aarch64: 16 pixels a
// step, the channels split as they load and the two bytes of each word
// interleaved as they store.
#include "rgb_pack.h"

#if defined(__aarch64__)

#include <arm_neon.h>

namespace pixels {

void PackArgbToCameraRgb_Neon(const std::uint8_t* argb, std::uint8_t* words, std::size_t pixels) {
  std::size_t pixel = 0;
  for (; pixel + 16 <= pixels; pixel += 16) {
    const uint8x16x4_t channels = vld4q_u8(argb + 4 * pixel);  // B, G, R, x
    const uint8x16_t blue = channels.val[0];
    const uint8x16_t green = channels.val[1];
    const uint8x16_t red = channels.val[2];
    uint8x16x2_t word;
    // High byte: red bits 7-3 in bits 6-2, green bits 7-6 in bits 1-0.
    word.val[0] = vorrq_u8(vshrq_n_u8(vandq_u8(red, vdupq_n_u8(0xF8)), 1), vshrq_n_u8(green, 6));
    // Low byte: green bits 5-3 in bits 7-5, blue bits 7-3 in bits 4-0.
    word.val[1] = vorrq_u8(vshlq_n_u8(vandq_u8(green, vdupq_n_u8(0x38)), 2), vshrq_n_u8(blue, 3));
    vst2q_u8(words + 2 * pixel, word);
  }
  PackArgbToCameraRgb_Reference(argb + 4 * pixel, words + 2 * pixel, pixels - pixel);
}

}  // namespace pixels

#endif  // __aarch64__
