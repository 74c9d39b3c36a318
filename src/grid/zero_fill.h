// The zero grid: n lines of n + 1 zeros. Every line is the same, so a block of
// them is laid out once, when the fill is made, and handed to the sink again
// and again.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "grid_sink.h"
#include "line.h"
#include "rows_written.h"

class ZeroFill {
 public:
  // The rows of a grid of n, all of them unless asked for fewer. Takes the
  // memory of the block: whole lines of at least block_bytes, at least the
  // size from which the sink writes them straight on, without a copy, or all
  // of the rows where they are fewer. Throws std::bad_alloc when there is
  // none.
  ZeroFill(std::int32_t n, std::size_t block_bytes, std::string_view line_end = kLineEnd,
           GridRows rows = {});

  // Writes the rows to F a block at a time, telling rows_written after each
  // how many have reached the file. False at the first block that F fails to
  // take.
  bool run(GridSink& F, const RowsWritten& rows_written = {}) const;

 private:
  std::int32_t rows_;
  std::uint64_t line_bytes_;
  std::int32_t block_lines_;
  std::unique_ptr<char[]> block_;
};
