// The block's lines with SSE2: 16 positions at a time, by the rule itself on
// GCC vectors, which SSE2 takes as they are.
#include <cstring>

#include "layout_lanes.h"
#include "layout_lanes_kernel.h"

namespace {

// 16 cell states: SSE2's vectors, which the rule takes as they are.
using Cells16 = PackedState __attribute__((vector_size(16)));

Cells16 load(const PackedState* cells) {
  Cells16 loaded;
  std::memcpy(&loaded, cells, sizeof loaded);
  return loaded;
}

// The digits of positions i .. i + 15.
void lay_out_16(const PackedState* draws, const PackedState* previous, std::int32_t i, char* line) {
  const Cells16 digits =
      shown_state(load(draws + i), load(previous + i + 1), load(previous + i + 2)) + '0';
  std::memcpy(line + i, &digits, sizeof digits);
}

}  // namespace

void lay_out_lines_sse2(std::int32_t n, const PackedState* draws, std::size_t stride,
                        std::int32_t rows, std::string_view line_end, char* text) {
  lay_out_lines_in_steps<16>(n, draws, stride, rows, line_end, text, lay_out_16);
}
