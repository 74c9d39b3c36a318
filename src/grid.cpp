/*
 * Ends and writes grid lines, and writes the zero grid from one prepared block.
 */
#include "grid.h"

#include <algorithm>
#include <ostream>

namespace grid_detail {

void empty_row_buffer(std::int32_t n, CellState* cellmass) {
  std::fill(cellmass, cellmass + row_buffer_cells(n), kNoState);
}

bool write_line(std::int32_t n, char* line, std::ostream& F) {
  end_line(n, line);
  F.write(line, std::streamsize(line_buffer_chars(n)));
  return bool(F);
}

}  // namespace grid_detail

void zero_fill(std::int32_t n, CellState* cellmass, char* line, std::ostream& F,
               const RowsWritten& rows_written) {
  grid_detail::empty_row_buffer(n, cellmass);
  // Only the n cells become 0; the two after them keep kNoState.
  std::fill(cellmass, cellmass + n, 0);
  if (n == 0) return;
  // Every line is the same, so a block of them is laid out once.
  const std::uint64_t line_chars = line_buffer_chars(n);
  const std::int32_t block_lines = std::int32_t(zero_block_lines(n));
  std::fill(line, line + n, '0');
  grid_detail::end_line(n, line);
  // The caller's line buffer must hold block_lines whole lines, not just one.
  for (std::int32_t k = 1; k < block_lines; ++k)
    std::copy(line, line + line_chars, line + k * line_chars);
  for (std::int32_t k = 0; k < n; k += block_lines) {
    // The last block may be short: n = 10 in blocks of 4 writes 4, 4 and 2 lines.
    const std::int32_t lines = std::min(block_lines, n - k);
    F.write(line, std::streamsize(line_chars * std::uint64_t(lines)));
    // A block that failed is never reported to rows_written.
    if (!F) return;
    if (rows_written) rows_written(k + lines);
  }
}
