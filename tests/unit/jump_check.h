// Checks that a generator copy's jumps land where its steps do.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform_rand.h"
#include "row_draws.h"
#include "rule.h"

// The next n draws of the generator.
inline void draw_row(RowDraws& draws, PackedState* out, std::int32_t n) {
  draws.draw_rows(out, 1, n, std::size_t(n), {});
}

// The draws of a grid too large for std::rand() itself: the platform's copy
// of rand() from its start, once the check has agreed; null where this C
// library has no copy.
inline std::unique_ptr<PlatformDraws> checked_copy() {
  auto platform = std::make_unique<PlatformDraws>(100001);
  if (!platform->draws().jumping() || !platform->confirm(platform->check())) return nullptr;
  return platform;
}

// Steps a copy one row of draws at a time, as a fill does.
template <typename Copy>
void step(Copy& copy, std::uint64_t draws) {
  std::vector<PackedState> row(1 << 16);
  while (draws > 0) {
    const std::uint64_t now = std::min<std::uint64_t>(draws, row.size());
    draw_row(copy, row.data(), std::int32_t(now));
    draws -= now;
  }
}

template <typename Copy>
std::vector<PackedState> next_draws(Copy& copy, std::int32_t count) {
  std::vector<PackedState> draws(static_cast<size_t>(count));
  draw_row(copy, draws.data(), count);
  return draws;
}

// Jumps one copy and steps the other by distance, each from where it stands:
// true when their next 64 draws agree.
template <typename Copy>
bool jump_agrees_with_steps(Copy& jumped, Copy& stepped, std::uint64_t distance) {
  jumped.skip(distance);
  step(stepped, distance);
  return next_draws(jumped, 64) == next_draws(stepped, 64);
}
