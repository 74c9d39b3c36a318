#include "zero_fill.h"

#include <algorithm>

ZeroFill::ZeroFill(std::int32_t n, std::size_t block_bytes, std::string_view line_end,
                   GridRows rows)
    : rows_(rows.of(n).count()), line_bytes_(line_bytes(n, line_end)) {
  const std::uint64_t lines = (block_bytes + line_bytes_ - 1) / line_bytes_;
  block_lines_ =
      std::int32_t(std::clamp<std::uint64_t>(lines, 1, std::uint64_t(std::max(rows_, 1))));
  block_.reset(new char[std::size_t(line_bytes_ * std::uint64_t(block_lines_))]);
  char* line = block_.get();
  std::fill(line, line + n + 1, '0');
  line_end.copy(line + n + 1, line_end.size());
  for (std::int32_t k = 1; k < block_lines_; ++k)
    std::copy(line, line + line_bytes_, line + std::uint64_t(k) * line_bytes_);
}

bool ZeroFill::run(GridSink& F, const RowsWritten& rows_written) const {
  for (std::int32_t k = 0; k < rows_; k += block_lines_) {
    const std::int32_t lines = std::min(block_lines_, rows_ - k);
    if (!F.write(block_.get(), std::size_t(line_bytes_ * std::uint64_t(lines))) || !F.flush())
      return false;
    if (rows_written) rows_written(k + lines);
  }
  return true;
}
