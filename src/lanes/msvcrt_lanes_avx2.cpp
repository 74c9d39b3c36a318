// The Windows runtime's lanes with AVX2: four vectors of eight draws a step.
// AVX2 packs within each 128-bit half, so a permute puts the draws back in
// order. Only what follows the pragma is built for AVX2 (see
// glibc_lanes_avx2.cpp); called only where the processor has it.
#include <immintrin.h>

#include "msvcrt_lanes.h"
#include "target_region.h"

CELLGRID_AVX2_BEGIN

#include "halfword_remainders.h"
#include "msvcrt_lanes_kernel.h"

namespace msvcrt_lanes {
namespace {

struct Avx2 {
  static constexpr int kLanes = 8;
  using V = std::uint32_t __attribute__((vector_size(32)));
  static void remainders(const V* x, PackedState* out) {
    __m256i r[2];
    for (int h = 0; h < 2; ++h) {
      // The top halfwords of two vectors, bit 31 dropped: draws 0-3, 8-11
      // in the low half, 4-7, 12-15 in the high.
      const __m256i top = _mm256_packs_epi32(_mm256_srai_epi32(__m256i(x[2 * h]), 16),
                                             _mm256_srai_epi32(__m256i(x[2 * h + 1]), 16));
      r[h] = halfword_remainders(_mm256_and_si256(top, _mm256_set1_epi16(0x7fff)));
    }
    // Bytes in groups of four: 0, 8, 16, 24 | 4, 12, 20, 28 (in draws).
    const __m256i bytes = _mm256_packus_epi16(r[0], r[1]);
    const __m256i in_order =
        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), in_order);
  }
};

}  // namespace

std::int32_t draw_avx2(std::uint32_t& state, PackedState* out, std::int32_t n) {
  return draw_in_lanes<Avx2>(state, out, n);
}

}  // namespace msvcrt_lanes

CELLGRID_TARGET_END
