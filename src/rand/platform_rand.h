// The draws of this platform's rand() % 3, never seeded: the exact copy of
// its C library's rand() that agrees with std::rand(), which can jump and so
// be drawn on many threads, or std::rand() itself for a C library that
// neither copy matches.
#pragma once

#include <cstdint>
#include <memory>

#include "row_draws.h"

// The copy of this platform's rand() (told by RAND_MAX), once it has agreed
// with std::rand() on its first outputs; null when none does (another C
// library). Either way std::rand() is put back at its never-seeded start.
std::unique_ptr<JumpingDraws> platform_rand_copy();

// The draws of a grid of `draws` cells: std::rand() itself where they are no
// more than the check of a copy would take, and otherwise the copy where
// there is one, std::rand() itself where there is none.
std::unique_ptr<RowDraws> platform_draws(std::uint64_t draws);

// True when copy and std::rand() agree on their next `count` outputs; then
// puts std::rand() back at its never-seeded start.
template <typename Copy>
bool agrees_with_rand(Copy copy, long count);
