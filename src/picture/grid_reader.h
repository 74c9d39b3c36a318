// Reads a grid file back and checks it as it goes: n lines (n >= 1) of n + 1
// digits 0, 1 or 2, each line ending in LF or each in CR LF, the last two
// digits of a line equal. What is wrong is said with its line and column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

// Takes the cells of each row as they are read: a row's digits ('0' to '2')
// in pieces, in order, then the end of the row, told the rows so far; false
// from row_done stops the reading, as when what the rows go to has failed.
class GridRows {
 public:
  virtual ~GridRows() = default;
  virtual void cells(const char* digits, std::size_t count) = 0;
  virtual bool row_done(std::int32_t rows) = 0;
};

// What is wrong with a grid file, in words; nothing when all is well.
using GridProblem = std::optional<std::string>;

// The count of cells n, from the first line of `in`; or what is wrong with
// that line (after a failed read, see `in`). A line longer than any grid's
// is refused as soon as it is. `in` is left where it was where it can seek;
// a pipe cannot, and what was read of it is left in read_ahead.
GridProblem count_cells(std::istream& in, std::int32_t& n, std::string& read_ahead);

// Reads the whole grid of n cells, read_ahead and then `in`, handing the rows
// to `rows`, and checks every byte. Stops at the first problem, or where
// `rows` asks; a failed read ends it too, and is left in `in`'s state for
// the caller.
GridProblem read_grid(std::istream& in, std::int32_t n, GridRows& rows,
                      const std::string& read_ahead = {});
