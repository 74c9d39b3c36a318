// The block's lines with AVX-512: 64 positions at a time, by the lookups of
// the AVX2 kernel in each 128-bit quarter, and a mask where it blends. Only
// what follows the pragma is built for AVX-512 (see layout_lanes_avx2.cpp).
#include <immintrin.h>

#include "layout_lanes.h"
#include "layout_lanes_kernel.h"
#include "layout_rule_tables.h"
#include "target_region.h"

CELLGRID_AVX512_BEGIN

namespace {

__m512i every_quarter(const PackedState* table) {
  return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

__m512i load(const PackedState* cells) { return _mm512_loadu_si512(cells); }

// The digits of positions i .. i + 63.
inline void lay_out_64(const PackedState* draws, const PackedState* previous, std::int32_t i,
                       __m512i shown, __m512i open, char* line) {
  const __m512i fresh = load(draws + i);
  // Cell states are below 4, so shifting halfwords shifts each byte alone.
  const __m512i middle4 = _mm512_slli_epi16(load(previous + i + 1), 2);
  const __m512i third = load(previous + i + 2);
  const __m512i shows = _mm512_shuffle_epi8(shown, _mm512_or_si512(middle4, fresh));
  const __mmask64 opens =
      _mm512_movepi8_mask(_mm512_shuffle_epi8(open, _mm512_or_si512(middle4, third)));
  const __m512i own = _mm512_add_epi8(fresh, _mm512_set1_epi8('0'));
  _mm512_storeu_si512(line + i, _mm512_mask_blend_epi8(opens, own, shows));
}

}  // namespace

void lay_out_lines_avx512(std::int32_t n, const PackedState* draws, std::size_t stride,
                          std::int32_t rows, std::string_view line_end, char* text) {
  const __m512i shown = every_quarter(kRule.shown), open = every_quarter(kRule.open);
  lay_out_lines_in_steps<64>(
      n, draws, stride, rows, line_end, text,
      [shown, open](const PackedState* row, const PackedState* previous, std::int32_t i,
                    char* line) { lay_out_64(row, previous, i, shown, open, line); });
}

CELLGRID_TARGET_END
