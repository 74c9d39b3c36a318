// The lane kernel itself, one template for every vector width: included by
// glibc_lanes_sse2.cpp, glibc_lanes_avx2.cpp and glibc_lanes_avx512.cpp, each
// compiled for its own instruction set, with the few operations that differ
// given by Ops. Nothing here may have external linkage: the copies are
// different code.
#pragma once

#include <algorithm>
#include <cstring>

#include "glibc_lanes.h"

namespace glibc_lanes {
namespace {

// Ops gives: V, a GCC vector of Ops::kLanes words; Register, the intrinsic type of a register of
// it; the steps of the states (below) that differ, halfwords(c, c2) and transpose(fours, rows); and
// store(rows, out, stride), which puts lane L's row at out + L stride. AVX2 and AVX-512 do each
// within each 128-bit quarter, so that quarter q carries lanes 4q to 4q + 3.
template <typename Ops>
class LaneKernel {
 public:
  using V = typename Ops::V;
  using Register = typename Ops::Register;
  static constexpr int W = Ops::kLanes;

  explicit LaneKernel(const Rows& job)
      : job_(job), ahead_(job.ahead), ahead_end_(job.ahead + job.ahead_bytes) {}

  void run() {
    V words[kWords];
    start_lanes(words);
    for (std::int32_t first = 0; first < job_.rows; first += W) {
      draw_group(first, words);
      // Each lane is now at the end of its row; the state after the last
      // row is the lane's that drew it.
      if (first + W >= job_.rows) {
        const int last = job_.rows - 1 - first;
        for (int w = 0; w < kWords; ++w) job_.after[w] = words[w][last];
        return;
      }
      jump_lanes(words);
    }
  }

 private:
  // Lane L starts at row L, as the caller jumped it.
  void start_lanes(V* lanes) {
    for (int lane = 0; lane < W; ++lane)
      for (int w = 0; w < kWords; ++w) lanes[w][lane] = job_.lane_words[lane * kWords + w];
  }

  // Every lane over the rows the others draw, with the one jump they share:
  // word t = sum over j of jump[t][j] · word j.
  void jump_lanes(V* words) {
    V jumped[kWords];
    const std::uint32_t* row = job_.group_jump;
    for (int t = 0; t < kWords; ++t, row += kWords) {
      V sum = {};
      for (int j = 0; j < kWords; ++j) sum += row[j] * words[j];
      jumped[t] = sum;
    }
    std::copy(jumped, jumped + kWords, words);
  }

  // The ring holds each lane's last 32 words, word t of the row at t mod 32,
  // the 31 of the state before the row at -31 .. -1. Word t is word t - 31
  // plus word t - 3: the first is read from the slot after word t's own, the
  // second comes from a register. Word t then takes the slot of word t - 32,
  // which was read one column before.
  static int slot(int t) { return t & 31; }

  // The n draws of rows first .. first + W - 1, 16 columns at a time; words
  // holds the lanes' state before the rows and after them.
  void draw_group(std::int32_t first, V* words) {
    // The ring stays in memory: left to the compiler, its 32 words took the
    // registers, and the chains' words went through the stack at every step.
    V* ring = ring_;
    asm("" : "+r"(ring));
    for (int w = 0; w < kWords; ++w) ring[slot(w - kWords)] = words[w];
    V recent[3] = {words[28], words[29], words[30]};  // words t - 3 .. t - 1
    const std::int32_t n = job_.n;
    std::int32_t column = 0;
    for (; column + 32 <= n; column += 32) {
      step<0>(ring, first, column, 16, recent);
      step<16>(ring, first, column + 16, 16, recent);
    }
    if (column + 16 <= n) {
      step<0>(ring, first, column, 16, recent);
      column += 16;
    }
    if (column < n) {
      if (slot(column) == 0)
        step<0>(ring, first, column, n - column, recent);
      else
        step<16>(ring, first, column, n - column, recent);
    }
    for (int w = 0; w < kWords; ++w) words[w] = ring[slot(n - kWords + w)];
  }

  // Columns column .. column + count - 1 (count at most 16) of every lane,
  // where column is kStart mod 32: the recurrence, then the states,
  // transposed from lanes into rows. Past count the words are not drawn, and
  // the states there are not stored.
  template <int kStart>
  void step(V* ring, std::int32_t first, std::int32_t column, std::int32_t count, V* recent) {
    V word[19];  // word[k] is word column - 3 + k
    std::copy(recent, recent + 3, word);
    Register fours[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
#pragma GCC unroll 4
      for (int j = 4 * k; j < 4 * k + 4; ++j) {
        if (count < 16 && j >= count) {
          word[j + 3] = V{};
          continue;
        }
        word[j + 3] = ring[slot(kStart + j + 1)] + word[j];
        ring[slot(kStart + j)] = word[j + 3];
      }
      fours[k] = four_columns(word + 4 * k + 3);
    }
    if (count == 16)
      std::copy(word + 16, word + 19, recent);
    else
      for (int k = 0; k < 3; ++k) recent[k] = word[count + k];
    bring_ahead();
    Register rows[4];
    Ops::transpose(fours, rows);
    store(first, column, count, rows);
  }

  // The next W * 16 bytes of the memory the caller writes next, about as
  // many as the cells of a step, so that it comes in at the pace of the
  // draws. The multiplies hold the steps up, and the loads are free for it.
  void bring_ahead() {
    if (ahead_ >= ahead_end_) return;
    for (int line = 0; line < W * 16; line += 64) __builtin_prefetch(ahead_ + line, 1);
    ahead_ += W * 16;
  }

  // The states of four columns of words, r >> 1 mod 3. A draw's state comes
  // out in the top two bits of a halfword:
  // - r >> 1 is (r & ~1) / 2, and mod 3 halving is doubling, so the state is
  //   that of 2 (r & ~1), and 256 is 1 mod 3: of twice the sum of its bytes,
  //   an h below 2048;
  // - h * 21846 mod 2^16 is 2 (h / 3) + (h mod 3) * 21846 for such h, whose
  //   top two bits are h mod 3.
  // Then each step halves the vectors:
  // - halfwords(c, c + 2): the states of columns c and c + 2 of every lane,
  //   in an order of the instruction set's own: AVX2 and AVX-512 put lane
  //   l's column c at halfword 2l and c + 2 at 2l + 1, SSE2 column c's lanes
  //   in halfwords 0 to 3 and c + 2's in 4 to 7;
  // - state_bytes of those of c and c + 1, the top two bits of each halfword
  //   as a byte, c + 1's after c's;
  // - transpose of the four columns' fours, which leaves each lane's 16 in
  //   order, lanes 0 to 3 in rows 0 to 3 (of each quarter, in the wider
  //   sets).
  static Register four_columns(const V* c) {
    return state_bytes(Ops::halfwords(c[0], c[2]), Ops::halfwords(c[1], c[3]));
  }

  // The same in every instruction set, so written once on halfwords.
  static Register state_bytes(Register c, Register c1) {
    typedef std::uint16_t Halfwords __attribute__((vector_size(sizeof(Register))));
    return Register((Halfwords(c) >> 14) | ((Halfwords(c1) >> 6) & 0x0300));
  }

  // The states of 16 columns in their rows. Past the end of a row, or of the
  // rows, they go to a scratch row instead, and only those within it are
  // copied.
  void store(std::int32_t first, std::int32_t column, std::int32_t count, const Register* rows) {
    const std::size_t stride = job_.stride;
    const std::int32_t lanes = std::min(W, job_.rows - first);
    PackedState* out = job_.out + std::size_t(first) * stride + column;
    if (count == 16 && lanes == W) {
      Ops::store(rows, out, stride);
      return;
    }
    alignas(64) PackedState scratch[W * 16];
    Ops::store(rows, scratch, 16);
    for (int lane = 0; lane < lanes; ++lane)
      std::memcpy(out + std::size_t(lane) * stride, scratch + lane * 16, std::size_t(count));
  }

  const Rows& job_;
  char* ahead_;
  char* const ahead_end_;
  alignas(64) V ring_[32];
};

}  // namespace
}  // namespace glibc_lanes
