// The pixels of a picture fitted into fewer pixels than the grid has cells:
// each stands for a block of k by k cells and shows the block's most common
// state, a tie going to the lowest, so that the colours keep their meaning.
// The states are counted line by line, so that a block's lines may come in
// several pieces, whose counts are then added.
#pragma once

#include <cstdint>
#include <vector>

// The cells a side of a block, the least k that fits a grid of n cells a
// side into `fit` pixels, ceil(n / k) <= fit; 1 where it fits as it is.
std::int32_t cells_per_pixel(std::int32_t n, std::uint32_t fit);

class BlockStates {
 public:
  // The blocks of a row of blocks of a grid of n cells, cells_a_side cells
  // a side, the last holding what is left: ceil(n / cells_a_side) of them.
  BlockStates(std::int32_t n, std::int32_t cells_a_side);

  std::int32_t pixels() const { return pixels_; }

  // Counts a line's n digits into the blocks; false where one of them is no
  // cell state, and then the counts are of no use.
  bool add_line(const char* digits);
  // Counts from nothing.
  void clear();
  // Adds the counts of other lines of the same blocks.
  void add(const BlockStates& other);
  // The row of pixels of the blocks, `lines` lines high (cells_a_side, or fewer in the
  // last row of blocks), 2 bits a pixel, the first in the high bits; then
  // clears the counts.
  void take_row(std::int32_t lines, std::uint8_t* pixels);

 private:
  std::int32_t n_;
  std::int32_t cells_a_side_;
  std::int32_t pixels_;
  // Narrow blocks: each column's 1s and 2s, a nibble each, a byte a column;
  // and the state of a whole block by its sum of columns.
  std::vector<std::uint64_t> columns_;
  std::vector<std::uint8_t> whole_block_states_;
  // Wide blocks: each block's, which may be more than 2^32.
  std::vector<std::uint64_t> ones_;
  std::vector<std::uint64_t> twos_;
};
