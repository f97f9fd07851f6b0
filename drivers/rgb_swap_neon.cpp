// The NEON 5-5-5 byte swap for aarch64: 8 words a step, each word's bytes
// reversed, the top bit masked off.
#include "rgb_swap.h"

#if defined(__aarch64__)

#include <arm_neon.h>

namespace camera_core {

void SwapRgb555ToCamera_Neon(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels) {
  // After the swap the high byte comes first: clear bit 7 of every even byte.
  const uint8x16_t topBitClear = vreinterpretq_u8_u16(vdupq_n_u16(0xFF7F));
  std::size_t pixel = 0;
  for (; pixel + 8 <= pixels; pixel += 8) {
    const uint8x16_t words = vld1q_u8(from + 2 * pixel);
    vst1q_u8(to + 2 * pixel, vandq_u8(vrev16q_u8(words), topBitClear));
  }
  // The rest word by word: never a step over words already swapped, which
  // in place would swap them back.
  SwapRgb555ToCamera_Reference(from + 2 * pixel, to + 2 * pixel, pixels - pixel);
}

}  // namespace camera_core

#endif  // __aarch64__
