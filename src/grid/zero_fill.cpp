/*
 * Writes a grid of zeros by laying out identical lines once in a buffer, then sending slices of
 * it, each begun at the place in a line where the last one ended.
 */
#include "zero_fill.h"

#include <algorithm>

// The lower clamp of 1 keeps run's loop advancing when write_bytes is zero.
ZeroFill::ZeroFill(std::int32_t n, std::size_t write_bytes, std::string_view line_end,
                   GridRows rows)
    : line_bytes_(line_bytes(n, line_end)),
      text_bytes_(rows_bytes(n, rows, line_end)),
      write_bytes_(std::size_t(std::clamp<std::uint64_t>(write_bytes, 1, text_bytes_ + 1))) {
  // A write may begin anywhere in a line: the buffer holds a line more.
  const std::size_t bytes =
      std::size_t(std::min<std::uint64_t>(write_bytes_ + line_bytes_, text_bytes_ + 1));
  lines_.reset(new char[bytes]);
  char* line = lines_.get();
  std::fill(line, line + std::min<std::uint64_t>(std::uint64_t(n) + 1, bytes), '0');
  // With no rows the buffer is one byte, too short for a line end.
  if (bytes >= line_bytes_) line_end.copy(line + n + 1, line_end.size());
  for (std::size_t at = std::size_t(line_bytes_); at < bytes; at += std::size_t(line_bytes_))
    std::copy(line, line + std::min<std::uint64_t>(line_bytes_, bytes - at), line + at);
}

bool ZeroFill::run(GridSink& F, const RowsWritten& rows_written) const {
  std::uint64_t rows_told = 0;
  for (std::uint64_t at = 0; at < text_bytes_; at += write_bytes_) {
    const std::size_t count = std::size_t(std::min<std::uint64_t>(write_bytes_, text_bytes_ - at));
    // With lines of 5 bytes and writes of 8, the second starts at 8 % 5 = 3.
    if (!F.write(lines_.get() + at % line_bytes_, count) || !F.flush()) return false;
    const std::uint64_t rows = (at + count) / line_bytes_;
    // A write that completes no further line tells nothing.
    if (rows_written && rows > rows_told) rows_written(std::int32_t(rows));
    rows_told = rows;
  }
  return true;
}
