// The lane kernel with AVX2: eight rows at a time. AVX2 works within each
// 128-bit half, so the low halves carry rows 0 to 3 and the high halves rows
// 4 to 7. Called only where the processor has AVX2.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "glibc_lanes.h"

// Only what follows is built for AVX2. The library code included above stays
// for the baseline, so that no copy of it that the linker might share with
// other files needs AVX2; inlined here, it is built for AVX2 too.
#pragma GCC push_options
#pragma GCC target("avx2")

#include "glibc_lanes_kernel.h"

namespace glibc_lanes {
namespace {

struct Avx2 {
  static constexpr int kLanes = 8;
  using V = std::uint32_t __attribute__((vector_size(32)));
  using Bytes = __m256i;

  // A draw's state comes out in the top two bits of a halfword:
  // - r >> 1 is (r & ~1) / 2, and mod 3 halving is doubling, so the state is
  //   that of 2 (r & ~1), and 256 is 1 mod 3: of twice the sum of its bytes,
  //   an h below 2048;
  // - h * 21846 mod 2^16 is 2 (h / 3) + (h mod 3) * 21846 for such h, whose
  //   top two bits are h mod 3.
  // The multiply is folded into the sum of the halfword pairs, which leaves
  // the product in the low halfword of each word.
  static Bytes state_in_low_halfword(V word) {
    const Bytes even = _mm256_and_si256(Bytes(word), _mm256_set1_epi32(~1));
    const Bytes doubled_pairs = _mm256_maddubs_epi16(even, _mm256_set1_epi8(2));
    return _mm256_madd_epi16(doubled_pairs, _mm256_set1_epi16(21846));
  }
  static Bytes state_in_high_halfword(V word) {
    return _mm256_slli_epi32(state_in_low_halfword(word), 16);
  }

  // Two columns c, c + 2 into halfwords: lane l, column c at halfword 2l of
  // its half, c + 2 at 2l + 1.
  static Bytes halfwords(V c, V c2) {
    return _mm256_blend_epi16(state_in_low_halfword(c), state_in_high_halfword(c2), 0xaa);
  }
  // The top bytes of those of c and c + 1: lane l's columns c to c + 3 at
  // bytes 4l to 4l + 3 of its half, in order.
  static Bytes top_bytes(Bytes c, Bytes c1) {
    return _mm256_or_si256(_mm256_srli_epi16(c, 8),
                           _mm256_and_si256(c1, _mm256_set1_epi16(short(0xff00))));
  }
  // The state from the top two bits of each byte.
  static Bytes state(Bytes top) {
    return _mm256_and_si256(_mm256_srli_epi16(top, 6), _mm256_set1_epi8(3));
  }

  // The 128 states of 16 columns: in fours, then columns 0-3 and 4-7
  // interleaved by four bytes, and 0-7 and 8-15 by eight, which leaves each
  // row's 16 in order, rows 0 to 3 in vectors 0 to 3, 4 to 7 in their high
  // halves.
  static void states(const V* w, Bytes* rows) {
    Bytes fours[4];
    for (int k = 0; k < 4; ++k) {
      const V* c = w + 4 * k;
      fours[k] = top_bytes(halfwords(c[0], c[2]), halfwords(c[1], c[3]));
    }
    const Bytes low = _mm256_unpacklo_epi32(fours[0], fours[1]);
    const Bytes high = _mm256_unpackhi_epi32(fours[0], fours[1]);
    const Bytes low8 = _mm256_unpacklo_epi32(fours[2], fours[3]);
    const Bytes high8 = _mm256_unpackhi_epi32(fours[2], fours[3]);
    rows[0] = state(_mm256_unpacklo_epi64(low, low8));
    rows[1] = state(_mm256_unpackhi_epi64(low, low8));
    rows[2] = state(_mm256_unpacklo_epi64(high, high8));
    rows[3] = state(_mm256_unpackhi_epi64(high, high8));
  }

  static void store(const Bytes* rows, PackedState* out, std::size_t stride) {
    for (int lane = 0; lane < 4; ++lane) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + lane * stride),
                       _mm256_castsi256_si128(rows[lane]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (lane + 4) * stride),
                       _mm256_extracti128_si256(rows[lane], 1));
    }
  }
};

}  // namespace

void draw_rows_avx2(const Rows& rows) { LaneKernel<Avx2>(rows).run(); }

}  // namespace glibc_lanes

#pragma GCC pop_options
