// The grid and its file: the zero fill, the switching fill, the switching rule
// and the layout of a line. Nothing here touches the console.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>

using CellState = std::int32_t;

// A cell state in a byte: rows of these go many cells at a time.
using PackedState = std::uint8_t;

// A cell that has no state yet: the first row's cells ahead of the current
// position, and the two places past the end of every row. An empty middle cell
// never switches; an empty neighbour blocks nothing.
constexpr CellState kNoState = 3;

// Cells in the row buffer for a count of n: the row, then the two places past
// its end that the rule's window reaches and that always stay empty.
constexpr std::uint64_t row_buffer_cells(std::int32_t n) { return std::uint64_t(n) + 2; }

// Characters in the line buffer for a count of n: n digits, the row terminator
// and the newline.
constexpr std::uint64_t line_buffer_chars(std::int32_t n) { return std::uint64_t(n) + 2; }

// Bytes of the grid file on disk when each "\n" takes line_end_bytes there.
constexpr std::uint64_t grid_file_bytes(std::int32_t n, int line_end_bytes) {
  return std::uint64_t(n) * (std::uint64_t(n) + 1 + std::uint64_t(line_end_bytes));
}

// The switching rule for one position: the state just drawn there, and the
// middle and third cells of the window that begins at it. A middle cell in
// state c switches to (c + 2) mod 3 unless a neighbour holds (c + 1) mod 3;
// otherwise the position shows its own fresh draw.
constexpr CellState switch_cell(CellState fresh, CellState middle, CellState third) {
  if (middle == 0 && fresh != 1 && third != 1) return 2;
  if (middle == 2 && fresh != 0 && third != 0) return 1;
  if (middle == 1 && fresh != 2 && third != 2) return 0;
  return fresh;
}

// Told the number of rows written so far, after each row.
using RowsWritten = std::function<void(std::int32_t rows)>;

// Lines in a block of the zero grid: every line is the same, so a block of
// them is laid out once and handed to F again and again, in writes large
// enough to go to the disk without a copy.
constexpr std::uint64_t zero_block_lines(std::int32_t n) {
  const std::uint64_t lines = (std::uint64_t(1) << 19) / line_buffer_chars(n);
  const std::uint64_t at_most_n = lines > std::uint64_t(n) ? std::uint64_t(n) : lines;
  return at_most_n < 1 ? 1 : at_most_n;
}

// Characters in the line buffer of the zero fill.
constexpr std::uint64_t zero_block_chars(std::int32_t n) {
  return zero_block_lines(n) * line_buffer_chars(n);
}

// Writes n lines of n + 1 zeros, a block of lines at a time, telling
// rows_written after each. cellmass holds row_buffer_cells(n) cells and line
// zero_block_chars(n) characters. Stops at the first block that F fails to
// take, leaving the failure in F's state.
void zero_fill(std::int32_t n, CellState* cellmass, char* line, std::ostream& F,
               const RowsWritten& rows_written = {});

namespace grid_detail {

// switch_cell as a digit, looked up by the fresh draw (0 to 2), the middle cell
// and the third cell (0 to 2 or kNoState).
struct SwitchedDigits {
  char digit[3][4][4];
  constexpr SwitchedDigits() : digit{} {
    for (CellState fresh = 0; fresh < 3; ++fresh)
      for (CellState middle = 0; middle < 4; ++middle)
        for (CellState third = 0; third < 4; ++third)
          digit[fresh][middle][third] = char('0' + switch_cell(fresh, middle, third));
  }
};
inline constexpr SwitchedDigits kSwitchedDigits;

void empty_row_buffer(std::int32_t n, CellState* cellmass);

// Completes line with the row terminator and the newline.
inline void end_line(std::int32_t n, char* line) {
  line[n] = line[n - 1];
  line[n + 1] = '\n';
}

// Completes line and hands it to F in one write. False when F has failed.
bool write_line(std::int32_t n, char* line, std::ostream& F);

}  // namespace grid_detail

// One row of the switching grid from its draws and the previous row's (or no
// states, before the first row), each n cells and two with no state after
// them. line gets the n digits and the row terminator; the line end is the
// caller's. The rule
// is worked out without branches, so that the compiler can do many cells at once.
inline void lay_out_row(std::int32_t n, const PackedState* draws, const PackedState* previous,
                        char* line) {
  for (std::int32_t i = 0; i < n; ++i) {
    const PackedState fresh = draws[i];
    const PackedState middle = previous[i + 1];
    const PackedState third = previous[i + 2];
    const PackedState blocker = middle == 2 ? 0 : PackedState(middle + 1);
    const PackedState switched = middle == 0 ? 2 : PackedState(middle - 1);
    const bool switches = middle != kNoState && fresh != blocker && third != blocker;
    line[i] = char('0' + (switches ? switched : fresh));
  }
  line[n] = line[n - 1];
}

// Writes n lines of the switching grid, drawing each position's state from
// draw() (0, 1 or 2), once per position, row by row and left to right, and
// telling rows_written after each row. cellmass holds row_buffer_cells(n)
// cells and line line_buffer_chars(n) characters. Stops at the first row that
// F fails to take, leaving the failure in F's state.
template <typename Draw>
void switching_fill(std::int32_t n, CellState* cellmass, char* line, Draw&& draw, std::ostream& F,
                    const RowsWritten& rows_written = {}) {
  grid_detail::empty_row_buffer(n, cellmass);
  for (std::int32_t k = 0; k < n; ++k) {
    // Cells i + 1 and i + 2 still hold the previous row's draws.
    for (std::int32_t i = 0; i < n; ++i) {
      const CellState fresh = draw();
      cellmass[i] = fresh;
      line[i] = grid_detail::kSwitchedDigits.digit[fresh][cellmass[i + 1]][cellmass[i + 2]];
    }
    if (!grid_detail::write_line(n, line, F)) return;
    if (rows_written) rows_written(k + 1);
  }
}
