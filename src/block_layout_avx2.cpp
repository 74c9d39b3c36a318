// The block's lines with AVX2. Only the function below is built for AVX2:
// what it inlines from the headers above is built for it here, while any copy
// of theirs that the linker shares with other files stays for the baseline.
#include "block_layout.h"

#pragma GCC push_options
#pragma GCC target("avx2")

void lay_out_lines_avx2(std::int32_t n, const PackedState* draws, std::size_t stride,
                        std::int32_t rows, std::string_view line_end, char* text) {
  lay_out_lines_inline(n, draws, stride, rows, line_end, text);
}

#pragma GCC pop_options
