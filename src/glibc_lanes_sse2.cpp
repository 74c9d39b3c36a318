// The lane kernel with SSE2: four rows at a time.
#include <emmintrin.h>

#include "glibc_lanes_kernel.h"

namespace glibc_lanes {
namespace {

struct Sse2 {
  static constexpr int kLanes = 4;
  using V = std::uint32_t __attribute__((vector_size(16)));
  using Bytes = __m128i;

  // A draw's state comes out in the top two bits of a halfword, as with
  // AVX2 (see glibc_lanes_avx2.cpp): that of twice the sum of the bytes of
  // r & ~1, times 21846. SSE2 sums the bytes in pairs by masks and a shift,
  // bit 0 masked off on the way, and madd adds the pairs times 2 * 21846,
  // -21844 as a signed halfword, which is the same mod 2^16.
  static Bytes state_in_low_halfword(V word) {
    const V pairs = (word & 0x00ff00fe) + ((word >> 8) & 0x00ff00ff);
    return _mm_madd_epi16(Bytes(pairs), _mm_set1_epi16(-21844));
  }

  // Two columns c, c + 2 into halfwords: lane l, column c at halfword 2l,
  // c + 2 at 2l + 1.
  static Bytes halfwords(V c, V c2) {
    return _mm_or_si128(_mm_and_si128(state_in_low_halfword(c), _mm_set1_epi32(0xffff)),
                        _mm_slli_epi32(state_in_low_halfword(c2), 16));
  }
  // The top bytes of those of c and c + 1: lane l's columns c to c + 3 at
  // bytes 4l to 4l + 3, in order.
  static Bytes top_bytes(Bytes c, Bytes c1) {
    return _mm_or_si128(_mm_srli_epi16(c, 8), _mm_and_si128(c1, _mm_set1_epi16(short(0xff00))));
  }
  // The state from the top two bits of each byte.
  static Bytes state(Bytes top) { return _mm_and_si128(_mm_srli_epi16(top, 6), _mm_set1_epi8(3)); }

  // The 64 states of 16 columns: in fours, then columns 0-3 and 4-7
  // interleaved by four bytes, and 0-7 and 8-15 by eight, which leaves each
  // row's 16 in order, rows 0 to 3 in vectors 0 to 3.
  static void states(const V* w, Bytes* rows) {
    Bytes fours[4];
    for (int k = 0; k < 4; ++k) {
      const V* c = w + 4 * k;
      fours[k] = top_bytes(halfwords(c[0], c[2]), halfwords(c[1], c[3]));
    }
    const Bytes low = _mm_unpacklo_epi32(fours[0], fours[1]);
    const Bytes high = _mm_unpackhi_epi32(fours[0], fours[1]);
    const Bytes low8 = _mm_unpacklo_epi32(fours[2], fours[3]);
    const Bytes high8 = _mm_unpackhi_epi32(fours[2], fours[3]);
    rows[0] = state(_mm_unpacklo_epi64(low, low8));
    rows[1] = state(_mm_unpackhi_epi64(low, low8));
    rows[2] = state(_mm_unpacklo_epi64(high, high8));
    rows[3] = state(_mm_unpackhi_epi64(high, high8));
  }

  static void store(const Bytes* rows, PackedState* out, std::size_t stride) {
    for (int lane = 0; lane < kLanes; ++lane)
      _mm_storeu_si128(reinterpret_cast<Bytes*>(out + lane * stride), rows[lane]);
  }
};

}  // namespace

void draw_rows_sse2(const Rows& rows) { LaneKernel<Sse2>(rows).run(); }

}  // namespace glibc_lanes
