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
  std::fill(cellmass, cellmass + n, 0);
  // Every line is the same, so it is laid out once.
  std::fill(line, line + n, '0');
  for (std::int32_t k = 0; k < n; ++k) {
    if (!grid_detail::write_line(n, line, F)) return;
    if (rows_written) rows_written(k + 1);
  }
}
