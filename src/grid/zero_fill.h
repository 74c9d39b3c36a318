// The zero grid: n lines of n + 1 zeros. Every line is the same, so the text
// from any byte on is in a buffer of lines laid out once, when the fill is
// made: the fill hands the sink writes of one size, at offsets that are
// multiples of it, each from where that offset falls in a line.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "grid_sink.h"
#include "line.h"
#include "rows_written.h"

class ZeroFill {
 public:
  // The rows of a grid of n, all of them unless asked for fewer, in writes
  // of write_bytes (at least the size from which the sink writes them
  // straight on, without a copy), the last one shorter. Takes the memory of
  // the buffer: a write's bytes and a line, or all of the rows where they
  // are fewer. Throws std::bad_alloc when there is none.
  ZeroFill(std::int32_t n, std::size_t write_bytes, std::string_view line_end = kLineEnd,
           GridRows rows = {});

  // Writes the rows to F, telling rows_written after each write how many
  // whole rows have reached the file, where more have. False at the first
  // write that F fails to take.
  bool run(GridSink& F, const RowsWritten& rows_written = {}) const;

 private:
  std::uint64_t line_bytes_;
  std::uint64_t text_bytes_;  // of the rows
  std::size_t write_bytes_;
  std::unique_ptr<char[]> lines_;
};
