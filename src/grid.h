// The grid and its file: the cell states, the layout of a line, the switching
// rule and the zero fill. Nothing here touches the console or the disk.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string_view>
#include <type_traits>

using CellState = std::int32_t;

// A cell state in a byte: rows of these go many cells at a time.
using PackedState = std::uint8_t;

// A cell that has no state yet: the first row's cells ahead of the current
// position, and the two places past the end of every row. An empty middle cell
// never switches; an empty neighbour blocks nothing.
constexpr CellState kNoState = 3;

// The end of every line of the grid file: the platform's text line end, CR LF
// on Windows (the build sets it there) and LF elsewhere.
#ifndef CELLGRID_LINE_END
#define CELLGRID_LINE_END "\n"
#endif
inline constexpr std::string_view kLineEnd = CELLGRID_LINE_END;

// Cells in a row of draws for a count of n: the row, then the two places past
// its end that the rule's window reaches and that always stay empty.
constexpr std::uint64_t row_buffer_cells(std::int32_t n) { return std::uint64_t(n) + 2; }

// Bytes of a line: n digits, the row terminator and the line end.
constexpr std::uint64_t line_bytes(std::int32_t n, std::string_view line_end = kLineEnd) {
  return std::uint64_t(n) + 1 + line_end.size();
}

// Bytes of the grid file.
constexpr std::uint64_t grid_file_bytes(std::int32_t n, std::string_view line_end = kLineEnd) {
  return std::uint64_t(n) * line_bytes(n, line_end);
}

// A write of this many bytes or more goes to the disk without a copy into the
// grid file's buffer; the zero fill's blocks are at least this large.
constexpr std::size_t kStraightWriteBytes = std::size_t(1) << 19;

// Told the number of rows written so far, after each row or block of rows.
using RowsWritten = std::function<void(std::int32_t rows)>;

// The smaller of a and b, for cell states or, cell by cell, vectors of them.
template <typename Cells>
constexpr Cells smaller(Cells a, Cells b) {
  return a < b ? a : b;
}

// All ones where a comparison of cells holds: a scalar comparison gives a
// bool, a vector one such a mask already.
template <typename Cells, typename Holds>
constexpr Cells ones_where(Holds holds) {
  if constexpr (std::is_same_v<Holds, bool>)
    return holds ? Cells(0xff) : Cells(0);
  else
    return Cells(holds);
}

// What a position of the switching grid shows, from its fresh draw and the
// states above it and above-right of it in the previous row (the middle and
// the third cell of the window). A middle cell in state c switches to
// (c + 2) mod 3 unless a neighbour holds (c + 1) mod 3; otherwise the
// position shows its own fresh draw. For a cell state, or for a GCC vector of
// them, which takes many positions at once: so it has no branches.
template <typename Cells>
constexpr Cells shown_state(Cells fresh, Cells middle, Cells third) {
  // A draw that differs from the middle is shown: it either blocks the
  // middle or is the state the middle switches to. An empty middle always
  // differs, since no draw is empty. Where the two are equal, only the third
  // cell can block, holding the state after the draw's, and otherwise the
  // position shows the state before it: the draw plus 2, mod 3.
  // States are bytes, where x - 3 wraps above x for x below 3: so
  // smaller(x, x - 3) is x mod 3 for x below 6.
  const Cells zero{};
  const Cells after = smaller(Cells(fresh + 1), Cells(fresh - 2));
  const Cells plus = fresh == middle ? Cells(zero + 2) : zero;
  // Masked this way, SSE2 clears plus where the third cell blocks in one
  // operation.
  const Cells shown = Cells(fresh + (plus & ~ones_where<Cells>(third == after)));
  return smaller(shown, Cells(shown - 3));
}

// The end of a line whose n digits are in place: the row terminator, a copy
// of the last digit, and line_end.
inline void end_line(std::int32_t n, std::string_view line_end, char* line) {
  line[n] = line[n - 1];
  line_end.copy(line + n + 1, line_end.size());
}

// One line of the switching grid from its row of draws and the previous row's
// (or no states, before the first row), each n cells and two with no state
// after them: the n digits, the row terminator and line_end.
inline void lay_out_row(std::int32_t n, const PackedState* draws, const PackedState* previous,
                        std::string_view line_end, char* line) {
  for (std::int32_t i = 0; i < n; ++i)
    line[i] = char('0' + shown_state(draws[i], previous[i + 1], previous[i + 2]));
  end_line(n, line_end, line);
}

// The zero grid: n lines of n + 1 zeros. Every line is the same, so a block of
// them is laid out once, when the fill is made, and handed to the stream again
// and again.
class ZeroFill {
 public:
  // Takes the memory of the block; throws std::bad_alloc when there is none.
  explicit ZeroFill(std::int32_t n, std::string_view line_end = kLineEnd);

  // Writes the grid to F a block at a time, telling rows_written after each.
  // Stops at the first block that F fails to take, leaving the failure in F.
  void run(std::ostream& F, const RowsWritten& rows_written = {}) const;

  std::int32_t block_lines() const { return block_lines_; }

 private:
  std::int32_t n_;
  std::uint64_t line_bytes_;
  std::int32_t block_lines_;
  std::unique_ptr<char[]> block_;
};
