#include "msvcrt_rand.h"

#include "msvcrt_lanes.h"

static_assert(MsvcrtRand::kMultiplier == msvcrt_lanes::kMultiplier &&
                  MsvcrtRand::kIncrement == msvcrt_lanes::kIncrement,
              "the lanes take another generator");

void MsvcrtRand::outputs(std::uint32_t* out, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) out[i] = next();
}

void MsvcrtRand::draw_rows(PackedState* out, std::int32_t rows, std::int32_t n, std::size_t stride,
                           TextToPrefetch /*next*/) {
  for (std::int32_t k = 0; k < rows; ++k) draw_one_row(out + std::size_t(k) * stride, n);
}

void MsvcrtRand::draw_one_row(PackedState* out, std::int32_t whole_row) {
  const std::int32_t drawn =
      kernels_->draw_msvcrt ? kernels_->draw_msvcrt(state_, out, whole_row) : 0;
  out += drawn;
  const std::int32_t n = whole_row - drawn;
  // Four chains, each one step on from the one before and each taking four
  // steps at a time: the processor runs them side by side instead of
  // waiting on each multiply.
  constexpr std::uint32_t a2 = kMultiplier * kMultiplier, a4 = a2 * a2;
  // Two steps give a(ax + c) + c = a²x + (ac + c); the same composition applied again gives four.
  constexpr std::uint32_t c2 = kIncrement * kMultiplier + kIncrement, c4 = c2 * a2 + c2;
  std::int32_t i = 0;
  if (n >= 4) {
    std::uint32_t chain[4];
    std::uint32_t state = state_;
    for (std::uint32_t& link : chain) link = state = state * kMultiplier + kIncrement;
    for (; i + 4 <= n; i += 4) {
      for (int c = 0; c < 4; ++c) {
        out[i + c] = PackedState(((chain[c] >> 16) & 0x7fff) % 3);
        // Saved before the chain moves on, so state ends at the last draw written: with n = 6 it
        // holds draw 4, and the tail makes 5 and 6.
        state = chain[c];
        chain[c] = chain[c] * a4 + c4;
      }
    }
    state_ = state;
  }
  for (; i < n; ++i) {
    state_ = state_ * kMultiplier + kIncrement;
    out[i] = PackedState(((state_ >> 16) & 0x7fff) % 3);
  }
}

void MsvcrtRand::skip(std::uint64_t draws) {
  // The step is x -> a x + c; squaring it doubles the steps it takes.
  std::uint32_t jump_a = 1, jump_c = 0;
  std::uint32_t step_a = kMultiplier, step_c = kIncrement;
  // For draws = 5, binary 101, the jump takes the 1-step and the 4-step.
  for (std::uint64_t left = draws; left > 0; left >>= 1) {
    if (left & 1) {
      jump_a *= step_a;
      jump_c = jump_c * step_a + step_c;
    }
    // Must come before step_a is squared, as it needs the old multiplier.
    step_c = step_c * step_a + step_c;
    step_a *= step_a;
  }
  state_ = state_ * jump_a + jump_c;
}

std::unique_ptr<JumpingDraws> MsvcrtRand::clone() const {
  return std::make_unique<MsvcrtRand>(*this);
}
