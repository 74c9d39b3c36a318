// The lane kernel with AVX2: eight rows at a time. AVX2 works within each
// 128-bit half, so the low halves carry rows 0 to 3 and the high halves rows
// 4 to 7. Called only where the processor has AVX2.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "glibc_lanes.h"
#include "target_region.h"

// Only what follows is built for AVX2. The library code included above stays
// for the baseline, so that no copy of it that the linker might share with
// other files needs AVX2; inlined here, it is built for AVX2 too.
CELLGRID_AVX2_BEGIN

#include "glibc_lanes_kernel.h"

namespace glibc_lanes {
namespace {

struct Avx2 {
  static constexpr int kLanes = 8;
  using V = std::uint32_t __attribute__((vector_size(32)));
  using Register = __m256i;

  // The state in the low halfword of each word: the bytes of r & ~1 summed
  // in pairs and doubled, then the pairs summed times 21846.
  static Register state_in_low_halfword(V word) {
    const Register even = _mm256_and_si256(Register(word), _mm256_set1_epi32(~1));
    const Register doubled_pairs = _mm256_maddubs_epi16(even, _mm256_set1_epi8(2));
    return _mm256_madd_epi16(doubled_pairs, _mm256_set1_epi16(21846));
  }
  static Register halfwords(V c, V c2) {
    return _mm256_blend_epi16(state_in_low_halfword(c),
                              _mm256_slli_epi32(state_in_low_halfword(c2), 16), 0xaa);
  }
  // Lane l's columns 4k to 4k + 3 are at bytes 4l to 4l + 3 of fours[k]:
  // interleaved by four bytes, then by eight, they are in order.
  static void transpose(const Register* fours, Register* rows) {
    const Register low = _mm256_unpacklo_epi32(fours[0], fours[1]);
    const Register high = _mm256_unpackhi_epi32(fours[0], fours[1]);
    const Register low8 = _mm256_unpacklo_epi32(fours[2], fours[3]);
    const Register high8 = _mm256_unpackhi_epi32(fours[2], fours[3]);
    rows[0] = _mm256_unpacklo_epi64(low, low8);
    rows[1] = _mm256_unpackhi_epi64(low, low8);
    rows[2] = _mm256_unpacklo_epi64(high, high8);
    rows[3] = _mm256_unpackhi_epi64(high, high8);
  }

  static void store(const Register* rows, PackedState* out, std::size_t stride) {
    for (int lane = 0; lane < 4; ++lane) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t(lane) * stride),
                       _mm256_castsi256_si128(rows[lane]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t(lane + 4) * stride),
                       _mm256_extracti128_si256(rows[lane], 1));
    }
  }
};

}  // namespace

void draw_rows_avx2(const Rows& rows) { LaneKernel<Avx2>(rows).run(); }

}  // namespace glibc_lanes

CELLGRID_TARGET_END
