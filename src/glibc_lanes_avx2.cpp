// The lane kernel with AVX2: eight rows at a time. AVX2 packs and interleaves
// within each 128-bit half, so the low halves carry rows 0 to 3 through the
// transpose and the high halves rows 4 to 7, just as with SSE2. Called only
// where the processor has AVX2.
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
#include "halfword_remainders.h"

namespace glibc_lanes {
namespace {

struct Avx2 {
  static constexpr int kLanes = 8;
  using V = std::uint32_t __attribute__((vector_size(32)));
  using Bytes = __m256i;
  static Bytes byte_sums(V word) {
    // Bytes to halfword pairs, then the pairs added into words.
    return _mm256_madd_epi16(_mm256_maddubs_epi16(Bytes(word), _mm256_set1_epi8(1)),
                             _mm256_set1_epi16(1));
  }
  static Bytes narrow(Bytes a, Bytes b) { return _mm256_packs_epi32(a, b); }
  static Bytes narrow_bytes(Bytes a, Bytes b) { return _mm256_packus_epi16(a, b); }
  static Bytes remainders(Bytes h) { return halfword_remainders(h); }
  static Bytes interleave_low(Bytes a, Bytes b) { return _mm256_unpacklo_epi8(a, b); }
  static Bytes interleave_high(Bytes a, Bytes b) { return _mm256_unpackhi_epi8(a, b); }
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
