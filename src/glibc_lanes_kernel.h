// The lane kernel itself, one template for every vector width: included by
// glibc_lanes_sse2.cpp and glibc_lanes_avx2.cpp, each compiled for its own
// instruction set, with the few operations that differ given by Ops. Nothing
// here may have external linkage: the two copies are different code.
#pragma once

#include <algorithm>
#include <cstring>

#include "glibc_lanes.h"

namespace glibc_lanes {
namespace {

// Ops gives: V, a GCC vector of Ops::kLanes words; Bytes, its intrinsic type;
// the steps of the states (below): halfwords(c, c2) and state_bytes(c, c1);
// interleave_fours/eights_low/high(a, b), bytes of a and b in
// turn by four or by eight; and store(rows, out, stride), which puts lane L's
// row at out + L stride. AVX2 does each within each 128-bit half, so that
// its high halves carry lanes 4 to 7 as the low halves carry 0 to 3.
template <typename Ops>
class LaneKernel {
 public:
  using V = typename Ops::V;
  static constexpr int W = Ops::kLanes;

  // Columns drawn before their remainders are taken: the ring stays in the
  // first level cache, and a multiple of the 16 columns a transpose takes.
  static constexpr int kChunk = 512;

  explicit LaneKernel(const Rows& job) : job_(job) {}

  void run() {
    start_lanes();
    for (std::int32_t first = 0; first < job_.rows; first += W) {
      draw_group(first);
      // Each lane is now at the end of its row; the state after the last
      // row is the lane's that drew it.
      if (first + W >= job_.rows) {
        const int last = job_.rows - 1 - first;
        for (int w = 0; w < kWords; ++w) job_.words[w] = ring_[w][last];
        return;
      }
      jump_lanes();
    }
  }

 private:
  // Lane L starts at row L: a jump over one row from the lane before it.
  void start_lanes() {
    std::uint32_t words[kWords];
    std::copy(job_.words, job_.words + kWords, words);
    for (int lane = 0; lane < W; ++lane) {
      if (lane > 0) jump_words(job_.row_jump, words);
      for (int w = 0; w < kWords; ++w) ring_[w][lane] = words[w];
    }
  }

  // Every lane over the rows the others draw, with the one jump they share:
  // word t = sum over j of jump[t][j] · word j.
  void jump_lanes() {
    V jumped[kWords];
    const std::uint32_t* row = job_.group_jump;
    for (int t = 0; t < kWords; ++t, row += kWords) {
      V sum = {};
      for (int j = 0; j < kWords; ++j) sum += row[j] * ring_[j];
      jumped[t] = sum;
    }
    std::copy(jumped, jumped + kWords, ring_);
  }

  // The n draws of rows first .. first + W - 1, a chunk of columns at a time:
  // the recurrence, then the states, transposed from lanes into rows.
  void draw_group(std::int32_t first) {
    for (std::int32_t done = 0; done < job_.n;) {
      const std::int32_t count = std::min<std::int32_t>(kChunk, job_.n - done);
      recur(count);
      for (std::int32_t c = 0; c < count; c += 16)
        lay_out_columns(first, done + c, ring_ + kWords + c);
      // The last 31 words are the state the next chunk goes on from.
      std::copy(ring_ + count, ring_ + count + kWords, ring_);
      done += count;
    }
  }

  // ring[i + 31] = ring[i] + ring[i + 28] in every lane: three chains apart,
  // as in the scalar rows.
  void recur(std::int32_t count) {
    V* r = ring_;
#pragma GCC unroll 4
    for (std::int32_t i = 0; i < count; ++i) r[i + kWords] = r[i] + r[i + 28];
  }

  // The states of 16 columns of words, r >> 1 mod 3, in rows. A draw's state
  // comes out in the top two bits of a halfword:
  // - r >> 1 is (r & ~1) / 2, and mod 3 halving is doubling, so the state is
  //   that of 2 (r & ~1), and 256 is 1 mod 3: of twice the sum of its bytes,
  //   an h below 2048;
  // - h * 21846 mod 2^16 is 2 (h / 3) + (h mod 3) * 21846 for such h, whose
  //   top two bits are h mod 3.
  // Then each step halves the vectors:
  // - halfwords(c, c + 2): lane l's column c at halfword 2l, c + 2 at 2l + 1;
  // - state_bytes of those of c and c + 1, the top two bits of each
  //   halfword as a byte: lane l's columns c to c + 3 at bytes 4l to 4l + 3,
  //   in order;
  // - columns 0-3 and 4-7 interleaved by four bytes, and 0-7 and 8-15 by
  //   eight, which leaves each lane's 16 in order, lanes 0 to 3 in vectors 0
  //   to 3.
  static void states(const V* w, typename Ops::Bytes* rows) {
    typename Ops::Bytes fours[4];
    for (int k = 0; k < 4; ++k) {
      const V* c = w + 4 * k;
      fours[k] = Ops::state_bytes(Ops::halfwords(c[0], c[2]), Ops::halfwords(c[1], c[3]));
    }
    const auto low = Ops::interleave_fours_low(fours[0], fours[1]);
    const auto high = Ops::interleave_fours_high(fours[0], fours[1]);
    const auto low8 = Ops::interleave_fours_low(fours[2], fours[3]);
    const auto high8 = Ops::interleave_fours_high(fours[2], fours[3]);
    rows[0] = Ops::interleave_eights_low(low, low8);
    rows[1] = Ops::interleave_eights_high(low, low8);
    rows[2] = Ops::interleave_eights_low(high, high8);
    rows[3] = Ops::interleave_eights_high(high, high8);
  }

  // Columns column .. column + 15 of the group's rows from their 16 words.
  // Past the end of a row, or of the rows, the columns go to a scratch row
  // instead, and only those within it are copied.
  void lay_out_columns(std::int32_t first, std::int32_t column, const V* words) {
    typename Ops::Bytes rows_of_states[4];
    states(words, rows_of_states);
    const std::int32_t rows = std::min(W, job_.rows - first);
    PackedState* out = job_.out + std::size_t(first) * job_.stride + column;
    if (column + 16 <= job_.n && rows == W) {
      Ops::store(rows_of_states, out, job_.stride);
      return;
    }
    alignas(32) PackedState scratch[W * 16];
    Ops::store(rows_of_states, scratch, 16);
    const std::int32_t columns = std::min<std::int32_t>(16, job_.n - column);
    for (int lane = 0; lane < rows; ++lane)
      std::memcpy(out + std::size_t(lane) * job_.stride, scratch + lane * 16, std::size_t(columns));
  }

  const Rows& job_;
  // Each lane's last 31 words, then the chunk's new ones.
  alignas(32) V ring_[kWords + kChunk];
};

}  // namespace
}  // namespace glibc_lanes
