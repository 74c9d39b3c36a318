// Jumps of glibc's generator over any number of draws: its 31 words after
// `draws` more are a fixed linear map of those before, a 31 x 31 matrix
// worked out once for the distance and then applied in 961 multiplies.
#pragma once

#include <cstdint>
#include <vector>

#include "glibc_lanes.h"

namespace glibc_jump {

constexpr int kWords = glibc_lanes::kWords;

// Row t of the jump over `draws` draws: the coefficients that give word t of
// the state after them from the 31 words of the state before.
std::vector<std::uint32_t> jump_matrix(std::uint64_t draws);

// words = jump · words.
void jump_words(const std::uint32_t* jump, std::uint32_t* words);

}  // namespace glibc_jump
