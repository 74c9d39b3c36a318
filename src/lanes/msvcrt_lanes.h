// The Windows runtime's rand() % 3 many draws at a time, in SIMD lanes: 32
// consecutive draws to a step, side by side in eight vectors of four words
// (SSE2), four of eight (AVX2) or two of sixteen (AVX-512). The generator is
// x = x * 214013 + 2531011 mod 2^32 giving bits 16 to 30 of x, and the draws
// are those it gives one after another.
#pragma once

#include <cstdint>

#include "rule.h"

namespace msvcrt_lanes {

constexpr std::uint32_t kMultiplier = 214013;
constexpr std::uint32_t kIncrement = 2531011;

// The kernels, each in a file of its own built for its target: see
// Kernels::draw_msvcrt.
std::int32_t draw_sse2(std::uint32_t& state, PackedState* out, std::int32_t n);
std::int32_t draw_avx2(std::uint32_t& state, PackedState* out, std::int32_t n);
std::int32_t draw_avx512(std::uint32_t& state, PackedState* out, std::int32_t n);

}  // namespace msvcrt_lanes
