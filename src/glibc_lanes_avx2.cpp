// The lane kernel with AVX2: eight rows at a time. AVX2 packs and interleaves
// within each 128-bit half, so the low halves carry rows 0 to 3 through the
// transpose and the high halves rows 4 to 7, just as with SSE2. Built for
// AVX2 alone, and called only where the processor has it.
#include <immintrin.h>

#include "glibc_lanes_kernel.h"

namespace glibc_lanes {
namespace {

struct Avx2 {
  static constexpr int kLanes = 8;
  using V = std::uint32_t __attribute__((vector_size(32)));
  using Bytes = __m256i;
  static Bytes pack(V a, V b, V c, V d) {
    return _mm256_packus_epi16(_mm256_packs_epi32(Bytes(a), Bytes(b)),
                               _mm256_packs_epi32(Bytes(c), Bytes(d)));
  }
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
