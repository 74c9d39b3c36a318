// The loops of the block layout, inlined into each kernel file so that each
// is built for that file's instruction set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "line.h"

// The scalar loop, row by row.
__attribute__((always_inline)) inline void lay_out_lines_inline(
    std::int32_t n, const PackedState* draws, std::size_t stride, std::int32_t rows,
    std::string_view line_end, char* text) {
  const std::size_t bytes = std::size_t(line_bytes(n, line_end));
  for (std::int32_t k = 0; k < rows; ++k, draws += stride, text += bytes)
    lay_out_row(n, draws + stride, draws, line_end, text);
}

// The loop of the vector lines, built for each instruction set where it is
// inlined: step(row, previous, i, line) lays out positions i .. i + width - 1
// of a row, and the last step of each row goes again over some positions
// before it. Rows of fewer than width positions go by the scalar loop.
template <std::int32_t width, typename Step>
__attribute__((always_inline)) inline void lay_out_lines_in_steps(
    std::int32_t n, const PackedState* draws, std::size_t stride, std::int32_t rows,
    std::string_view line_end, char* text, const Step& step) {
  if (n < width) {
    lay_out_lines_inline(n, draws, stride, rows, line_end, text);
    return;
  }
  const std::size_t bytes = std::size_t(line_bytes(n, line_end));
  for (std::int32_t k = 0; k < rows; ++k, draws += stride, text += bytes) {
    const PackedState* row = draws + stride;
    std::int32_t i = 0;
    // Two steps a turn: a step is a dozen instructions, and the loop's own
    // took a fair share of them.
#pragma GCC unroll 2
    for (; i + width <= n; i += width) step(row, draws, i, text);
    if (i < n) step(row, draws, n - width, text);
    end_line(n, line_end, text);
  }
}
