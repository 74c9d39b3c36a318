// The digits of a grid's text eight at a time, as a word whose bytes, less
// '0', are their cells' states where they are digits 0, 1 or 2.
#pragma once

#include <cstdint>

namespace digit_words {

constexpr std::uint64_t kEachByte = 0x0101010101010101u;

// The states of a word of eight digits: each byte with its '0' bits flipped.
constexpr std::uint64_t states_of(std::uint64_t digits) { return digits ^ (0x30 * kEachByte); }

// The top bits of the bytes among eight states that are no state: a byte
// above 2 sets its top bit when 0x7d is added, or has it set already, and a
// carry out of a byte comes only from such a byte. 0 when all are states.
constexpr std::uint64_t no_states(std::uint64_t states) {
  return ((states + 0x7d * kEachByte) | states) & (0x80 * kEachByte);
}

}  // namespace digit_words
