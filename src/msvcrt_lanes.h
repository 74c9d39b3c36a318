// The Windows runtime's rand() % 3 many draws at a time, in SIMD lanes:
// consecutive draws side by side, eight (SSE2) or sixteen (AVX2) to a set of
// vectors, 32 to a step. The draws are exactly those of MsvcrtRand::next().
#pragma once

#include <cstdint>

#include "grid.h"
#include "simd.h"

namespace msvcrt_lanes {

constexpr std::uint32_t kMultiplier = 214013;
constexpr std::uint32_t kIncrement = 2531011;

// Draws in steps of 32 from the state (the last output's x) as many of the
// n as whole steps hold, with the kernel, which must run here; leaves in
// state the x of the last one drawn and returns how many were drawn.
std::int32_t draw(simd::Kernel kernel, std::uint32_t& state, PackedState* out, std::int32_t n);

// The kernels themselves, each in a file of its own built for its target.
std::int32_t draw_sse2(std::uint32_t& state, PackedState* out, std::int32_t n);
std::int32_t draw_avx2(std::uint32_t& state, PackedState* out, std::int32_t n);

}  // namespace msvcrt_lanes
