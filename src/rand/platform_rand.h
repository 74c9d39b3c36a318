// The draws of this platform's rand() % 3, never seeded or as srand(seed)
// starts them: the exact copy of its C library's rand() that agrees with
// std::rand(), which can jump and so be drawn on many threads, or
// std::rand() itself for a C library that neither copy matches.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "row_draws.h"

// The generator's start: never seeded, or srand(*seed).
using Seed = std::optional<std::uint32_t>;

// The copy of this platform's rand() (told by RAND_MAX) from the seed's
// start, once it has agreed with std::rand() from the same start on its
// first outputs; null when none does (another C library). Either way
// std::rand() is put back at that start: never seeded is srand(1), as the C
// standard has it.
std::unique_ptr<JumpingDraws> platform_rand_copy(Seed seed = std::nullopt);

// The draws of a grid of `draws` cells from the seed's start: std::rand()
// itself where they are no more than the check of a copy would take, and
// otherwise the copy where there is one, std::rand() itself where there is
// none.
std::unique_ptr<RowDraws> platform_draws(std::uint64_t draws, Seed seed = std::nullopt);

// True when copy and std::rand() agree on their next `count` outputs, where
// std::rand() starts from srand(*seed) if there is a seed and as it stands
// otherwise; then puts std::rand() back at that start.
template <typename Copy>
bool agrees_with_rand(Copy copy, long count, Seed seed = std::nullopt);
