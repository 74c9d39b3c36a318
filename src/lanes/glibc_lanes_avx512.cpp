// The lane kernel with AVX-512: sixteen rows at a time. Like AVX2, AVX-512
// works within each 128-bit quarter, so quarter q carries rows 4q to 4q + 3.
// Called only where the processor has AVX-512 F and BW.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "glibc_lanes.h"
#include "target_region.h"

// Only what follows is built for AVX-512 (see glibc_lanes_avx2.cpp).
CELLGRID_AVX512_BEGIN

#include "glibc_lanes_kernel.h"

namespace glibc_lanes {
namespace {

struct Avx512 {
  static constexpr int kLanes = 16;
  using V = std::uint32_t __attribute__((vector_size(64)));
  using Register = __m512i;

  // As with AVX2: the bytes of r & ~1 summed in pairs and doubled, then the
  // pairs summed times 21846.
  static Register state_in_low_halfword(V word) {
    const Register even = _mm512_and_si512(Register(word), _mm512_set1_epi32(~1));
    const Register doubled_pairs = _mm512_maddubs_epi16(even, _mm512_set1_epi8(2));
    return _mm512_madd_epi16(doubled_pairs, _mm512_set1_epi16(21846));
  }
  static Register halfwords(V c, V c2) {
    return _mm512_mask_blend_epi16(0xaaaaaaaa, state_in_low_halfword(c),
                                   _mm512_slli_epi32(state_in_low_halfword(c2), 16));
  }
  // Lane l's columns 4k to 4k + 3 are at bytes 4l to 4l + 3 of fours[k]:
  // interleaved by four bytes, then by eight, within each quarter.
  static void transpose(const Register* fours, Register* rows) {
    const Register low = _mm512_unpacklo_epi32(fours[0], fours[1]);
    const Register high = _mm512_unpackhi_epi32(fours[0], fours[1]);
    const Register low8 = _mm512_unpacklo_epi32(fours[2], fours[3]);
    const Register high8 = _mm512_unpackhi_epi32(fours[2], fours[3]);
    rows[0] = _mm512_unpacklo_epi64(low, low8);
    rows[1] = _mm512_unpackhi_epi64(low, low8);
    rows[2] = _mm512_unpacklo_epi64(high, high8);
    rows[3] = _mm512_unpackhi_epi64(high, high8);
  }

  static void store(const Register* rows, PackedState* out, std::size_t stride) {
    for (int lane = 0; lane < 4; ++lane) {
      auto row = [&](int quarter) {
        return reinterpret_cast<__m128i*>(out + std::size_t(lane + 4 * quarter) * stride);
      };
      _mm_storeu_si128(row(0), _mm512_castsi512_si128(rows[lane]));
      _mm_storeu_si128(row(1), _mm512_extracti32x4_epi32(rows[lane], 1));
      _mm_storeu_si128(row(2), _mm512_extracti32x4_epi32(rows[lane], 2));
      _mm_storeu_si128(row(3), _mm512_extracti32x4_epi32(rows[lane], 3));
    }
  }
};

}  // namespace

void draw_rows_avx512(const Rows& rows) { LaneKernel<Avx512>(rows).run(); }

}  // namespace glibc_lanes

CELLGRID_TARGET_END
