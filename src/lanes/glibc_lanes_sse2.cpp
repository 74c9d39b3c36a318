// The lane kernel with SSE2: four rows at a time.
#include <emmintrin.h>

#include "glibc_lanes_kernel.h"

namespace glibc_lanes {
namespace {

struct Sse2 {
  static constexpr int kLanes = 4;
  using V = std::uint32_t __attribute__((vector_size(16)));
  using Register = __m128i;

  // Twice the sum of the bytes of r & ~1 in each word: the bytes summed in
  // pairs, each halfword's high byte shifted onto its low one and bit 0
  // masked off on the way, then the pairs summed and doubled by madd.
  static Register doubled_sums(V word) {
    const Register pairs = _mm_add_epi16(_mm_and_si128(Register(word), _mm_set1_epi32(0x00ff00fe)),
                                         _mm_srli_epi16(Register(word), 8));
    return _mm_madd_epi16(pairs, _mm_set1_epi16(2));
  }
  // The sums, below 2048, fit halfwords: packed, column c's four lanes
  // first, then c + 2's, one multiply by 21846 takes the states of both.
  static Register halfwords(V c, V c2) {
    return _mm_mullo_epi16(_mm_packs_epi32(doubled_sums(c), doubled_sums(c2)),
                           _mm_set1_epi16(21846));
  }
  // Halfword l of fours[k] holds lane l's columns 4k and 4k + 1, halfword
  // 4 + l its 4k + 2 and 4k + 3. Interleaved by halfwords, those of fours 0
  // and 1 and then of the two results give each lane's columns 0 to 7 in
  // order, two lanes to a vector; those of fours 2 and 3 its 8 to 15.
  static void transpose(const Register* fours, Register* rows) {
    const Register pairs_low = _mm_unpacklo_epi16(fours[0], fours[1]);
    const Register pairs_high = _mm_unpackhi_epi16(fours[0], fours[1]);
    const Register pairs_low8 = _mm_unpacklo_epi16(fours[2], fours[3]);
    const Register pairs_high8 = _mm_unpackhi_epi16(fours[2], fours[3]);
    const Register lanes01 = _mm_unpacklo_epi16(pairs_low, pairs_high);
    const Register lanes23 = _mm_unpackhi_epi16(pairs_low, pairs_high);
    const Register lanes01_8 = _mm_unpacklo_epi16(pairs_low8, pairs_high8);
    const Register lanes23_8 = _mm_unpackhi_epi16(pairs_low8, pairs_high8);
    rows[0] = _mm_unpacklo_epi64(lanes01, lanes01_8);
    rows[1] = _mm_unpackhi_epi64(lanes01, lanes01_8);
    rows[2] = _mm_unpacklo_epi64(lanes23, lanes23_8);
    rows[3] = _mm_unpackhi_epi64(lanes23, lanes23_8);
  }

  static void store(const Register* rows, PackedState* out, std::size_t stride) {
    for (int lane = 0; lane < kLanes; ++lane)
      _mm_storeu_si128(reinterpret_cast<Register*>(out + std::size_t(lane) * stride), rows[lane]);
  }
};

}  // namespace

void draw_rows_sse2(const Rows& rows) { LaneKernel<Sse2>(rows).run(); }

}  // namespace glibc_lanes
