// The NEON path of the YUV 4:2:2 to 5-5-5 conversion for aarch64: 32
// pixels a step, the pairs split into Y0, U, Y1 and V planes as they load.
#include "yuv_convert.h"

#if defined(__aarch64__)

#include <arm_neon.h>

#include "yuv_convert_runs.h"

namespace {

constexpr std::size_t NEON_STEP_PAIRS = 16;

// vqdmulh doubles the product before taking the high half, so half the
// reciprocal gives the same floor(t x 20972 / 2^16) as the x86 paths.
constexpr std::int16_t NEON_HALF_RECIPROCAL = YUV_RECIPROCAL_100 / 2;
static_assert(YUV_RECIPROCAL_100 % 2 == 0);

inline int16x8_t DivideBy100Neon(int16x8_t term) {
  const int16x8_t floorQuotient =
      vshrq_n_s16(vqdmulhq_n_s16(term, NEON_HALF_RECIPROCAL), YUV_RECIPROCAL_SHIFT);
  return vsubq_s16(floorQuotient, vshrq_n_s16(term, 15));
}

inline int16x8_t CenteredNeon(uint8x8_t chroma) {
  return vreinterpretq_s16_u16(vsubl_u8(chroma, vdup_n_u8(128)));
}

inline int16x8_t WidenNeon(uint8x8_t luma) { return vreinterpretq_s16_u16(vmovl_u8(luma)); }

// Red in bits 14-10, green 9-5, blue 4-0: each insert keeps the bits above
// the ones it writes.
inline uint16x8_t PackPixelsNeon(int16x8_t red, int16x8_t green, int16x8_t blue) {
  uint16x8_t pixels = vshll_n_u8(vqmovun_s16(red), 7);
  pixels = vsriq_n_u16(pixels, vshll_n_u8(vqmovun_s16(green), 8), 6);
  return vsriq_n_u16(pixels, vshll_n_u8(vqmovun_s16(blue), 8), 11);
}

// Eight pairs: the even pixel of pair k draws with U[k] and the V of the
// pair before, the odd pixel with U[k] and V[k].
inline void ConvertPairsNeon(uint8x8_t y0, uint8x8_t u, uint8x8_t y1, uint8x8_t v,
                             uint8x8_t vBefore, BYTE* destination) {
  const int16x8_t centredU = CenteredNeon(u);
  const int16x8_t centredV = CenteredNeon(v);
  const int16x8_t centredBefore = CenteredNeon(vBefore);
  const int16x8_t blue = DivideBy100Neon(vmulq_n_s16(centredU, 173));
  const int16x8_t redOdd = DivideBy100Neon(vmulq_n_s16(centredV, 137));
  const int16x8_t redEven = DivideBy100Neon(vmulq_n_s16(centredBefore, 137));
  const int16x8_t greenU = vmulq_n_s16(centredU, 33);
  const int16x8_t greenEven = DivideBy100Neon(vmlaq_n_s16(greenU, centredBefore, 70));
  const int16x8_t greenOdd = DivideBy100Neon(vmlaq_n_s16(greenU, centredV, 70));
  const int16x8_t lumaEven = WidenNeon(y0);
  const int16x8_t lumaOdd = WidenNeon(y1);
  uint16x8x2_t pixels;
  pixels.val[0] = PackPixelsNeon(vaddq_s16(lumaEven, redEven), vsubq_s16(lumaEven, greenEven),
                                 vaddq_s16(lumaEven, blue));
  pixels.val[1] = PackPixelsNeon(vaddq_s16(lumaOdd, redOdd), vsubq_s16(lumaOdd, greenOdd),
                                 vaddq_s16(lumaOdd, blue));
  vst2q_u16(reinterpret_cast<std::uint16_t*>(destination), pixels);
}

void ConvertYuvRunNeon(const BYTE* source, BYTE* destination, std::size_t count, BYTE heldV) {
  // The V before the run's first pair is the held one; after that it is the
  // last V of the step before, moved in by one lane.
  uint8x16_t vCarry = vdupq_n_u8(heldV);
  std::size_t pixel = 0;
  for (; pixel + 2 * NEON_STEP_PAIRS <= count; pixel += 2 * NEON_STEP_PAIRS) {
    const uint8x16x4_t planes = vld4q_u8(source + 2 * pixel);
    const uint8x16_t vBefore = vextq_u8(vCarry, planes.val[3], 15);
    ConvertPairsNeon(vget_low_u8(planes.val[0]), vget_low_u8(planes.val[1]),
                     vget_low_u8(planes.val[2]), vget_low_u8(planes.val[3]), vget_low_u8(vBefore),
                     destination + 2 * pixel);
    ConvertPairsNeon(vget_high_u8(planes.val[0]), vget_high_u8(planes.val[1]),
                     vget_high_u8(planes.val[2]), vget_high_u8(planes.val[3]),
                     vget_high_u8(vBefore), destination + 2 * pixel + 32);
    vCarry = planes.val[3];
  }
  ConvertYuvRunScalar(source, destination, pixel, count, heldV);
}

}  // namespace

void ConvertYuvToRgb555_Neon(const BYTE* source, BYTE* destination, int width, int height) {
  ConvertYuvFrameInRuns(source, destination, width, height, ConvertYuvRunNeon);
}

#endif  // __aarch64__
