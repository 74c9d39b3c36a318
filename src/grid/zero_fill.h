// The zero grid: n lines of n + 1 zeros. Every line is the same, so a block of
// them is laid out once, when the fill is made, and handed to the stream again
// and again.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string_view>

#include "line.h"
#include "rows_written.h"

class ZeroFill {
 public:
  // Takes the memory of the block; throws std::bad_alloc when there is none.
  explicit ZeroFill(std::int32_t n, std::string_view line_end = kLineEnd);

  // Writes the grid to F a block at a time, telling rows_written after each.
  // Stops at the first block that F fails to take, leaving the failure in F.
  void run(std::ostream& F, const RowsWritten& rows_written = {}) const;

 private:
  std::int32_t n_;
  std::uint64_t line_bytes_;
  std::int32_t block_lines_;
  std::unique_ptr<char[]> block_;
};
