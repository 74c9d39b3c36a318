/*
 * Lays out a block of lines through the AVX2 function where simd::chosen picks it, otherwise
 * through the inline one.
 */
#include "block_layout.h"

#include "simd.h"

void lay_out_lines(std::int32_t n, const PackedState* draws, std::size_t stride, std::int32_t rows,
                   std::string_view line_end, char* text) {
#if defined(CELLGRID_SIMD_X86)
  if (simd::chosen() == simd::Kernel::kAvx2) {
    lay_out_lines_avx2(n, draws, stride, rows, line_end, text);
    return;
  }
#endif
  lay_out_lines_inline(n, draws, stride, rows, line_end, text);
}
