// The block's lines with AVX2: 32 positions at a time, each by the two table
// lookups of layout_rule_tables.h. Only what follows the pragma is built for
// AVX2: what it inlines from the headers above is built for it here, while
// any copy of theirs that the linker shares with other files stays for the
// baseline.
#include <immintrin.h>

#include "layout_lanes.h"
#include "layout_lanes_kernel.h"
#include "layout_rule_tables.h"
#include "target_region.h"

CELLGRID_AVX2_BEGIN

namespace {

__m256i both_halves(const PackedState* table) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

__m256i load(const PackedState* cells) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells));
}

// The digits of positions i .. i + 31.
inline void lay_out_32(const PackedState* draws, const PackedState* previous, std::int32_t i,
                       __m256i shown, __m256i open, char* line) {
  const __m256i fresh = load(draws + i);
  // Cell states are below 4, so shifting halfwords shifts each byte alone.
  const __m256i middle4 = _mm256_slli_epi16(load(previous + i + 1), 2);
  const __m256i third = load(previous + i + 2);
  const __m256i shows = _mm256_shuffle_epi8(shown, _mm256_or_si256(middle4, fresh));
  const __m256i opens = _mm256_shuffle_epi8(open, _mm256_or_si256(middle4, third));
  const __m256i own = _mm256_add_epi8(fresh, _mm256_set1_epi8('0'));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + i), _mm256_blendv_epi8(own, shows, opens));
}

}  // namespace

void lay_out_lines_avx2(std::int32_t n, const PackedState* draws, std::size_t stride,
                        std::int32_t rows, std::string_view line_end, char* text) {
  const __m256i shown = both_halves(kRule.shown), open = both_halves(kRule.open);
  lay_out_lines_in_steps<32>(
      n, draws, stride, rows, line_end, text,
      [shown, open](const PackedState* row, const PackedState* previous, std::int32_t i,
                    char* line) { lay_out_32(row, previous, i, shown, open, line); });
}

CELLGRID_TARGET_END
