// An exact copy of glibc's rand(): random() of type 3, an additive generator
// of 31 words, r[i] = r[i-3] + r[i-31] mod 2^32, giving r[i] >> 1. It jumps
// ahead to any draw, and draws long rows many at a time in SIMD lanes.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "glibc_lanes.h"
#include "kernels.h"
#include "row_draws.h"

class GlibcRand : public JumpingDraws {
 public:
  static constexpr int kWords = glibc_lanes::kWords;

  // The generator as srandom(seed) leaves it; 1 is the never-seeded start.
  explicit GlibcRand(std::uint32_t seed = 1);
  std::uint32_t next();
  // The next n outputs, as next() gives them one by one.
  void outputs(std::uint32_t* out, std::int32_t n);

  // Rows of at least kLaneCells side by side in the lanes of the chosen
  // kernels, where they have them; those bring next into the cache.
  void draw_rows(PackedState* out, std::int32_t rows, std::int32_t n, std::size_t stride,
                 TextToPrefetch next) override;
  void prepare_rows(std::int32_t n) override;
  void skip(std::uint64_t draws) override;
  void prepare_skip(std::uint64_t draws) override;
  std::unique_ptr<JumpingDraws> clone() const override;

  // Rows shorter than this are drawn one by one: setting the lanes up and
  // jumping them costs about as much as this many draws.
  static constexpr std::int32_t kLaneCells = 256;

 private:
  using Jump = std::shared_ptr<const std::vector<std::uint32_t>>;

  // Hands take(i, output) the next n outputs, i from 0.
  template <typename Take>
  void run(std::int32_t n, Take take);
  void draw_one_row(PackedState* out, std::int32_t n);

  std::uint32_t words_[kWords];
  const kernels::Kernels* kernels_ = &kernels::chosen();
  // The jumps prepared, by distance: a worker jumps the same few distances
  // again and again.
  std::vector<std::pair<std::uint64_t, Jump>> jumps_;
  const Jump* prepared(std::uint64_t draws) const;
  // What the lanes were prepared for: the row length, the lanes of a group
  // (1 for none), and the jumps over one row and over the rows of the other
  // lanes.
  std::int32_t lane_n_ = -1;
  int lanes_ = 1;
  Jump row_jump_, group_jump_;
};
