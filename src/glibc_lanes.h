// glibc's rand() % 3 for many rows at once, in SIMD lanes: lane L of a group
// draws row g·W + L, so that W rows are drawn in the time of one, four with
// SSE2 and eight with AVX2. The draws are exactly those of
// GlibcRand::draw_row, row after row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "grid.h"
#include "simd.h"

namespace glibc_lanes {

constexpr int kWords = 31;  // the generator's state, r[i..i+30], oldest first

using simd::Kernel;

// The rows that a group of the kernel draws side by side.
int lanes(Kernel kernel);

// What the kernels are given: the state at the first row's start, the jump
// over one row (31 x 31, row t giving word t), the jump over the W - 1 rows
// that the other lanes draw between one of a lane's rows and its next, the
// rows to draw and where each goes, and memory that the caller writes next,
// which they bring into the cache as they go (none where ahead_bytes is 0).
// They leave in words the state after the last row.
struct Rows {
  std::uint32_t* words;
  const std::uint32_t* row_jump;
  const std::uint32_t* group_jump;
  std::int32_t rows;
  std::int32_t n;
  PackedState* out;
  std::size_t stride;
  char* ahead = nullptr;
  std::size_t ahead_bytes = 0;
};

// Draws the rows with the kernel, which must run here.
void draw_rows(Kernel kernel, const Rows& rows);

// The kernels themselves, each in a file of its own built for its target.
void draw_rows_sse2(const Rows& rows);
void draw_rows_avx2(const Rows& rows);

// words = jump · words, for the 31 words of one generator.
void jump_words(const std::uint32_t* jump, std::uint32_t* words);

}  // namespace glibc_lanes
