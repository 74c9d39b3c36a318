// The lines of the grid file: their bytes, their ends, and a row of draws
// laid out as a line by the rule.
#pragma once

#include <climits>
#include <cstdint>
#include <string_view>

#include "rule.h"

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

// Rows of the grid from first up to but not including end, counted from 0:
// those a run writes, all of them unless it is asked for fewer. An end past
// the grid's last row stands for it, so GridRows{} is every row.
struct GridRows {
  std::int32_t first = 0;
  std::int32_t end = INT32_MAX;

  // The rows of a grid of n.
  GridRows of(std::int32_t n) const { return {first, end < n ? end : n}; }
  std::int32_t count() const { return end - first; }
};

// Bytes of those rows of the grid file.
inline std::uint64_t rows_bytes(std::int32_t n, GridRows rows,
                                std::string_view line_end = kLineEnd) {
  return std::uint64_t(rows.of(n).count()) * line_bytes(n, line_end);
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
