// The lane kernel with SSE2: four rows at a time.
#include <emmintrin.h>

#include "glibc_lanes_kernel.h"
#include "halfword_remainders.h"

namespace glibc_lanes {
namespace {

struct Sse2 {
  static constexpr int kLanes = 4;
  using V = std::uint32_t __attribute__((vector_size(16)));
  using Bytes = __m128i;
  static Bytes byte_sums(V word) {
    // Bytes to halfword pairs, then the pairs added into words.
    const V pairs = (word & 0x00ff00ff) + ((word >> 8) & 0x00ff00ff);
    return _mm_madd_epi16(Bytes(pairs), _mm_set1_epi16(1));
  }
  static Bytes narrow(Bytes a, Bytes b) { return _mm_packs_epi32(a, b); }
  static Bytes narrow_bytes(Bytes a, Bytes b) { return _mm_packus_epi16(a, b); }
  static Bytes remainders(Bytes h) { return halfword_remainders(h); }
  static Bytes interleave_low(Bytes a, Bytes b) { return _mm_unpacklo_epi8(a, b); }
  static Bytes interleave_high(Bytes a, Bytes b) { return _mm_unpackhi_epi8(a, b); }
  static void store(const Bytes* rows, PackedState* out, std::size_t stride) {
    for (int lane = 0; lane < kLanes; ++lane)
      _mm_storeu_si128(reinterpret_cast<Bytes*>(out + lane * stride), rows[lane]);
  }
};

}  // namespace

void draw_rows_sse2(const Rows& rows) { LaneKernel<Sse2>(rows).run(); }

}  // namespace glibc_lanes
