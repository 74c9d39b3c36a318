// The draws of the switching grid, rand() % 3 a row at a time: exact copies of
// the platform C libraries' rand(), never seeded, that can also jump ahead to
// any draw, so that the grid can be computed in blocks on many threads and
// still hold the very draws that std::rand() would give; and std::rand()
// itself, for a C library that neither copy matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "glibc_lanes.h"
#include "grid.h"
#include "msvcrt_lanes.h"

// Memory that the caller writes after the draws, which draws that leave the
// memory idle bring into the cache meanwhile.
struct WrittenNext {
  char* begin = nullptr;
  std::size_t bytes = 0;
};

// A generator of draws (0, 1 or 2).
class RowDraws {
 public:
  virtual ~RowDraws() = default;
  // The next n draws.
  virtual void draw_row(PackedState* out, std::int32_t n) = 0;
  // The next `rows` rows of n draws, row k at out + k * stride. Some draw
  // several rows side by side, at most kRowsSideBySide: a multiple of that
  // many rows takes the least time a row.
  static constexpr std::int32_t kRowsSideBySide = 8;
  virtual void draw_rows(PackedState* out, std::int32_t rows, std::int32_t n, std::size_t stride,
                         WrittenNext next);
  // Works out ahead what draw_rows needs for rows of n, so that it then takes
  // no memory.
  virtual void prepare_rows(std::int32_t /*n*/) {}
  // True when the generator can be copied and jumped ahead: only then can
  // blocks of rows go to workers.
  virtual bool jumps() const { return true; }
  // Passes over the next `draws` draws.
  virtual void skip(std::uint64_t draws) = 0;
  // Works out ahead what skip(draws) needs, so that skip then takes no memory.
  virtual void prepare_skip(std::uint64_t /*draws*/) {}
  // A generator that goes on from the same draw, on its own; only where jumps().
  virtual std::unique_ptr<RowDraws> clone() const = 0;
};

// glibc's rand(): random() of type 3, an additive generator of 31 words,
// r[i] = r[i-3] + r[i-31] mod 2^32, giving r[i] >> 1.
class GlibcRand : public RowDraws {
 public:
  static constexpr int kWords = glibc_lanes::kWords;
  explicit GlibcRand(std::uint32_t seed = 1);
  std::uint32_t next();
  // The next n outputs, as next() gives them one by one.
  void outputs(std::uint32_t* out, std::int32_t n);
  void draw_row(PackedState* out, std::int32_t n) override;
  // Many rows side by side in the SIMD lanes of glibc_lanes.h, where this
  // processor has them and the rows are long enough to pay; they bring next
  // into the cache.
  void draw_rows(PackedState* out, std::int32_t rows, std::int32_t n, std::size_t stride,
                 WrittenNext next) override;
  void prepare_rows(std::int32_t n) override;
  void skip(std::uint64_t draws) override;
  void prepare_skip(std::uint64_t draws) override;
  std::unique_ptr<RowDraws> clone() const override;

 private:
  using Jump = std::shared_ptr<const std::vector<std::uint32_t>>;

  // Hands take(i, output) the next n outputs, i from 0.
  template <typename Take>
  void run(std::int32_t n, Take take);

  // r[i..i+30], oldest first.
  std::uint32_t words_[kWords];
  // The jump last used or prepared, kept: a worker jumps the same distance
  // again and again.
  std::uint64_t jump_draws_ = 0;
  Jump jump_;
  // What the lanes were prepared for: the row length, the kernel, the jump
  // over one row and the jump over the rows of the other lanes.
  std::int32_t lane_n_ = -1;
  glibc_lanes::Kernel lane_kernel_ = glibc_lanes::Kernel::kScalar;
  Jump row_jump_, group_jump_;
};

// The Windows C runtime's rand(): x = x * 214013 + 2531011 mod 2^32, giving
// bits 16 to 30 of x.
class MsvcrtRand : public RowDraws {
 public:
  explicit MsvcrtRand(std::uint32_t seed = 1) : state_(seed) {}
  std::uint32_t next() {
    state_ = state_ * kMultiplier + kIncrement;
    return (state_ >> 16) & 0x7fff;
  }
  void outputs(std::uint32_t* out, std::int32_t n);
  // Whole steps of 32 draws in the SIMD lanes of msvcrt_lanes.h where they
  // run, the rest one at a time.
  void draw_row(PackedState* out, std::int32_t n) override;
  void skip(std::uint64_t draws) override;
  std::unique_ptr<RowDraws> clone() const override;

 private:
  static constexpr std::uint32_t kMultiplier = msvcrt_lanes::kMultiplier;
  static constexpr std::uint32_t kIncrement = msvcrt_lanes::kIncrement;
  std::uint32_t state_;
};

// std::rand() % 3 itself, for a C library that neither copy matches. It cannot
// be copied or jumped, so the grid is drawn from it on one thread.
class StdRand : public RowDraws {
 public:
  void draw_row(PackedState* out, std::int32_t n) override;
  bool jumps() const override { return false; }
  void skip(std::uint64_t draws) override;
  std::unique_ptr<RowDraws> clone() const override { return nullptr; }
};

// The copy of this platform's rand() (told by RAND_MAX), once it has agreed
// with std::rand() on the first `checked` outputs; null when none does (another
// C library). Either way std::rand() is put back at its never-seeded start.
std::unique_ptr<RowDraws> platform_rand_copy(long checked = 100000);

// The draws of this platform's rand() % 3: its copy where there is one, and
// std::rand() itself otherwise.
std::unique_ptr<RowDraws> platform_draws();

// True when copy and std::rand() agree on their next `count` outputs; then
// puts std::rand() back at its never-seeded start.
template <typename Copy>
bool agrees_with_rand(Copy copy, long count);
