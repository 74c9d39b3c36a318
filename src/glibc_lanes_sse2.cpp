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

  static void states(const V* words, Bytes* rows) {
    for (int k = 0; k < 4; ++k) {
      const V* w = words + 4 * k;
      // 256 is 1 mod 3, so a draw is its bytes' sum mod 3: a sum below 1024,
      // whose remainders halfword_remainders takes eight at a time.
      const Bytes sums = _mm_packs_epi32(byte_sums(w[0] >> 1), byte_sums(w[1] >> 1));
      const Bytes more = _mm_packs_epi32(byte_sums(w[2] >> 1), byte_sums(w[3] >> 1));
      rows[k] = _mm_packus_epi16(halfword_remainders(sums), halfword_remainders(more));
    }
    // Byte 4c + r of rows[k] is column 4k + c of lane r; four rounds of
    // interleaving make vector r hold lane r's 16 columns in order.
    for (int round = 0; round < 4; ++round) {
      const Bytes a = rows[0], b = rows[1], c = rows[2], d = rows[3];
      rows[0] = _mm_unpacklo_epi8(a, c);
      rows[1] = _mm_unpackhi_epi8(a, c);
      rows[2] = _mm_unpacklo_epi8(b, d);
      rows[3] = _mm_unpackhi_epi8(b, d);
    }
  }

  static Bytes byte_sums(V word) {
    // Bytes to halfword pairs, then the pairs added into words.
    const V pairs = (word & 0x00ff00ff) + ((word >> 8) & 0x00ff00ff);
    return _mm_madd_epi16(Bytes(pairs), _mm_set1_epi16(1));
  }

  static void store(const Bytes* rows, PackedState* out, std::size_t stride) {
    for (int lane = 0; lane < kLanes; ++lane)
      _mm_storeu_si128(reinterpret_cast<Bytes*>(out + lane * stride), rows[lane]);
  }
};

}  // namespace

void draw_rows_sse2(const Rows& rows) { LaneKernel<Sse2>(rows).run(); }

}  // namespace glibc_lanes
