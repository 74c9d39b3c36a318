// The lane kernel of the Windows runtime's generator, one template for every
// width: included by msvcrt_lanes_sse2.cpp, msvcrt_lanes_avx2.cpp and
// msvcrt_lanes_avx512.cpp, each built for its own instruction set. Nothing
// here may have external linkage.
#pragma once

#include "msvcrt_lanes.h"

namespace msvcrt_lanes {
namespace {

// x -> a x + c, taken `steps` times: x -> A x + C.
struct Step {
  std::uint32_t a, c;
};
constexpr Step steps_of(int steps) {
  Step step{1, 0};
  for (int i = 0; i < steps; ++i) step = {step.a * kMultiplier, step.c * kMultiplier + kIncrement};
  return step;
}

// Ops gives: V, a GCC vector of Ops::kLanes words, and remainders(x, out),
// which writes the 32 draws of the 32 states x holds, in order: bits 16 to
// 30 of each, mod 3.
template <typename Ops>
std::int32_t draw_in_lanes(std::uint32_t& state, PackedState* out, std::int32_t n) {
  using V = typename Ops::V;
  constexpr int W = Ops::kLanes;
  constexpr int kVectors = 32 / W;
  constexpr Step k32 = steps_of(32);
  const std::int32_t steps = n / 32;
  if (steps == 0) return 0;
  // Lane L of vector v holds the state of draw v W + L of the step.
  V x[kVectors];
  std::uint32_t next = state;
  for (int v = 0; v < kVectors; ++v)
    for (int lane = 0; lane < W; ++lane) x[v][lane] = next = next * kMultiplier + kIncrement;
  for (std::int32_t step = 0; step < steps; ++step, out += 32) {
    Ops::remainders(x, out);
    if (step + 1 == steps) {
      state = x[kVectors - 1][W - 1];
      break;
    }
    // Every lane 32 draws on; the vectors are chains apart, so that the
    // multiplies overlap.
    for (V& lane_states : x) lane_states = lane_states * k32.a + k32.c;
  }
  return steps * 32;
}

}  // namespace
}  // namespace msvcrt_lanes
