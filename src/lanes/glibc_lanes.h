// glibc's rand() % 3 for many rows at once, in SIMD lanes: lane L of a group
// draws row g·W + L, so that W rows are drawn in the time of one, four with
// SSE2, eight with AVX2 and sixteen with AVX-512. The generator is glibc's
// random() of type 3, r[i] = r[i-3] + r[i-31] mod 2^32 giving r[i] >> 1, and
// the draws are those it gives row after row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rule.h"

namespace glibc_lanes {

constexpr int kWords = 31;  // the generator's state, r[i..i+30], oldest first

// The most rows that a group draws side by side: AVX-512's sixteen.
constexpr int kMostLanes = 16;

// What the kernels are given: each lane's state at the start of its first
// row (kWords words a lane, lane after lane, a row apart), the jump over the
// W - 1 rows that the other lanes draw between one of a lane's rows and its
// next (kWords x kWords, row t giving word t), the rows to draw and where
// each goes, and memory that the caller writes next, which they bring into
// the cache as they go (none where ahead_bytes is 0). They leave in `after`
// the state after the last row.
struct Rows {
  const std::uint32_t* lane_words;
  const std::uint32_t* group_jump;
  std::int32_t rows;
  std::int32_t n;
  PackedState* out;
  std::size_t stride;
  std::uint32_t* after;
  char* ahead = nullptr;
  std::size_t ahead_bytes = 0;
};

// The kernels, each in a file of its own built for its target.
void draw_rows_sse2(const Rows& rows);
void draw_rows_avx2(const Rows& rows);
void draw_rows_avx512(const Rows& rows);

}  // namespace glibc_lanes
