// The lane kernel with SSE2: four rows at a time.
#include <emmintrin.h>

#include "glibc_lanes_kernel.h"

namespace glibc_lanes {
namespace {

struct Sse2 {
  static constexpr int kLanes = 4;
  using V = std::uint32_t __attribute__((vector_size(16)));
  using Bytes = __m128i;

  // The state in the low halfword of each word: SSE2 sums the bytes of
  // r & ~1 in pairs, each halfword's high byte shifted onto its low one and
  // bit 0 masked off on the way, and madd adds the pairs times 2 * 21846,
  // -21844 as a signed halfword, which is the same mod 2^16.
  static Bytes state_in_low_halfword(V word) {
    const Bytes pairs = _mm_add_epi16(_mm_and_si128(Bytes(word), _mm_set1_epi32(0x00ff00fe)),
                                      _mm_srli_epi16(Bytes(word), 8));
    return _mm_madd_epi16(pairs, _mm_set1_epi16(-21844));
  }
  static Bytes halfwords(V c, V c2) {
    return _mm_or_si128(_mm_and_si128(state_in_low_halfword(c), _mm_set1_epi32(0xffff)),
                        _mm_slli_epi32(state_in_low_halfword(c2), 16));
  }
  static Bytes state_bytes(Bytes c, Bytes c1) {
    return _mm_or_si128(_mm_srli_epi16(c, 14),
                        _mm_and_si128(_mm_srli_epi16(c1, 6), _mm_set1_epi16(0x0300)));
  }
  static Bytes interleave_fours_low(Bytes a, Bytes b) { return _mm_unpacklo_epi32(a, b); }
  static Bytes interleave_fours_high(Bytes a, Bytes b) { return _mm_unpackhi_epi32(a, b); }
  static Bytes interleave_eights_low(Bytes a, Bytes b) { return _mm_unpacklo_epi64(a, b); }
  static Bytes interleave_eights_high(Bytes a, Bytes b) { return _mm_unpackhi_epi64(a, b); }

  static void store(const Bytes* rows, PackedState* out, std::size_t stride) {
    for (int lane = 0; lane < kLanes; ++lane)
      _mm_storeu_si128(reinterpret_cast<Bytes*>(out + lane * stride), rows[lane]);
  }
};

}  // namespace

void draw_rows_sse2(const Rows& rows) { LaneKernel<Sse2>(rows).run(); }

}  // namespace glibc_lanes
