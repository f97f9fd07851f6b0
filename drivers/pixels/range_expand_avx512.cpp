// The AVX-512 VBMI range-expansion kernel: 64 bytes a step looked up in the
// range tables themselves, 128 entries per vpermi2b, the ends through masked
// loads and stores. Compiled by function attribute, so the build stays
// baseline x86-64 and only a CPU that has VBMI is given it.
#include "range_expand.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define RANGE_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace pixels {
namespace {

// Odd bytes are chroma.
constexpr __mmask64 RANGE_CHROMA_BYTES = 0xAAAAAAAAAAAAAAAAull;

// One table of 256 entries in four registers.
struct Avx512Table {
  __m512i quarter[4];
};

RANGE_AVX512_TARGET inline Avx512Table LoadAvx512Table(const std::array<std::uint8_t, 256>& table) {
  Avx512Table loaded;
  for (int index = 0; index < 4; ++index) {
    loaded.quarter[index] = _mm512_loadu_si512(table.data() + 64 * index);
  }
  return loaded;
}

// vpermi2b takes seven bits of each index; the eighth picks the half.
RANGE_AVX512_TARGET inline __m512i LookUpAvx512(const Avx512Table& table, __m512i index,
                                                __mmask64 upperHalf) {
  const __m512i lower = _mm512_permutex2var_epi8(table.quarter[0], index, table.quarter[1]);
  const __m512i upper = _mm512_permutex2var_epi8(table.quarter[2], index, table.quarter[3]);
  return _mm512_mask_blend_epi8(upperHalf, lower, upper);
}

RANGE_AVX512_TARGET inline __m512i ExpandAvx512(const Avx512Table& luma, const Avx512Table& chroma,
                                                __m512i source) {
  const __mmask64 upperHalf = _mm512_movepi8_mask(source);
  return _mm512_mask_blend_epi8(RANGE_CHROMA_BYTES, LookUpAvx512(luma, source, upperHalf),
                                LookUpAvx512(chroma, source, upperHalf));
}

}  // namespace

RANGE_AVX512_TARGET void ExpandLimitedYuyv_Avx512Vbmi(const std::uint8_t* from, std::uint8_t* to,
                                                      std::size_t bytes) {
  const std::size_t even = bytes & ~std::size_t{1};
  const RangeTables& tables = LimitedToFullTables();
  const Avx512Table luma = LoadAvx512Table(tables.luma);
  const Avx512Table chroma = LoadAvx512Table(tables.chroma);
  std::size_t at = 0;
  for (; at + 64 <= even; at += 64) {
    const __m512i source = _mm512_loadu_si512(from + at);
    _mm512_storeu_si512(to + at, ExpandAvx512(luma, chroma, source));
  }
  if (at < even) {
    // The masked-off bytes are neither read (no fault past the end) nor written.
    const __mmask64 left = (__mmask64{1} << (even - at)) - 1;
    const __m512i source = _mm512_maskz_loadu_epi8(left, from + at);
    _mm512_mask_storeu_epi8(to + at, left, ExpandAvx512(luma, chroma, source));
  }
}

}  // namespace pixels

#endif  // __x86_64__
