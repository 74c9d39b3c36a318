// An exact copy of the Windows C runtime's rand(): x = x * 214013 + 2531011
// mod 2^32, giving bits 16 to 30 of x. It jumps ahead to any draw, and draws
// whole steps of 32 in SIMD lanes where the chosen kernels have them.
#pragma once

#include <cstdint>
#include <memory>

#include "kernels.h"
#include "row_draws.h"

class MsvcrtRand : public JumpingDraws {
 public:
  static constexpr std::uint32_t kMultiplier = 214013;
  static constexpr std::uint32_t kIncrement = 2531011;

  // The generator as srand(seed) leaves it; 1 is the never-seeded start.
  explicit MsvcrtRand(std::uint32_t seed = 1) : state_(seed) {}
  std::uint32_t next() {
    state_ = state_ * kMultiplier + kIncrement;
    return (state_ >> 16) & 0x7fff;
  }
  void outputs(std::uint32_t* out, std::int32_t n);

  void draw_rows(PackedState* out, std::int32_t rows, std::int32_t n, std::size_t stride,
                 TextToPrefetch next) override;
  void skip(std::uint64_t draws) override;
  std::unique_ptr<JumpingDraws> clone() const override;

 private:
  void draw_one_row(PackedState* out, std::int32_t n);

  std::uint32_t state_;
  const kernels::Kernels* kernels_ = &kernels::chosen();
};
