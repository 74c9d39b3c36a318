// The Windows runtime's lanes with AVX-512: two vectors of sixteen draws a
// step. One permute across both takes the top halfwords of all 32 in order.
// Only what follows the pragma is built for AVX-512 (see
// glibc_lanes_avx2.cpp); called only where the processor has it.
#include <immintrin.h>

#include "msvcrt_lanes.h"
#include "target_region.h"

CELLGRID_AVX512_BEGIN

#include "halfword_remainders.h"
#include "msvcrt_lanes_kernel.h"

namespace msvcrt_lanes {
namespace {

struct Avx512 {
  static constexpr int kLanes = 16;
  using V = std::uint32_t __attribute__((vector_size(64)));
  static void remainders(const V* x, PackedState* out) {
    // Halfword 2d + 1 of the pair is the top of draw d's state: index 2d + 1
    // takes it from x[0] for d below 16, and from x[1] above.
    const __m512i odd =
        _mm512_set_epi16(63, 61, 59, 57, 55, 53, 51, 49, 47, 45, 43, 41, 39, 37, 35, 33, 31, 29, 27,
                         25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
    const __m512i top = _mm512_permutex2var_epi16(__m512i(x[0]), odd, __m512i(x[1]));
    const __m512i r = halfword_remainders(_mm512_and_si512(top, _mm512_set1_epi16(0x7fff)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_cvtepi16_epi8(r));
  }
};

}  // namespace

std::int32_t draw_avx512(std::uint32_t& state, PackedState* out, std::int32_t n) {
  return draw_in_lanes<Avx512>(state, out, n);
}

}  // namespace msvcrt_lanes

CELLGRID_TARGET_END
