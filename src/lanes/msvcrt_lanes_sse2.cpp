// The Windows runtime's lanes with SSE2: eight vectors of four draws a step.
#include <emmintrin.h>

#include "halfword_remainders.h"
#include "msvcrt_lanes_kernel.h"

namespace msvcrt_lanes {
namespace {

struct Sse2 {
  static constexpr int kLanes = 4;
  using V = std::uint32_t __attribute__((vector_size(16)));
  static void remainders(const V* x, PackedState* out) {
    __m128i r[4];
    for (int h = 0; h < 4; ++h) {
      // The top halfwords of two vectors, bit 31 dropped.
      const __m128i top = _mm_packs_epi32(_mm_srai_epi32(__m128i(x[2 * h]), 16),
                                          _mm_srai_epi32(__m128i(x[2 * h + 1]), 16));
      r[h] = halfword_remainders(_mm_and_si128(top, _mm_set1_epi16(0x7fff)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(r[0], r[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_packus_epi16(r[2], r[3]));
  }
};

}  // namespace

std::int32_t draw_sse2(std::uint32_t& state, PackedState* out, std::int32_t n) {
  return draw_in_lanes<Sse2>(state, out, n);
}

}  // namespace msvcrt_lanes
