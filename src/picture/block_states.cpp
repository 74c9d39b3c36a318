#include "block_states.h"

#include <algorithm>
#include <cstring>

#include "digit_words.h"

namespace {

// Blocks narrower than this are counted a column at a time, in nibbles that
// hold up to 15 lines; wider ones a block at a time, in counts of their own.
// Either way eight cells go in a word (row "Fitted picture of a switching grid").
constexpr std::int32_t kNarrowest = 16;

using digit_words::kEachByte;
using digit_words::no_states;

// The states of eight digits in memory order, the order the columns are kept
// in, whatever the processor's.
std::uint64_t states_at(const char* digits) {
  std::uint64_t word;
  std::memcpy(&word, digits, sizeof word);
  return digit_words::states_of(word);
}

// The 1s and 2s among `count` states: a state's low bit marks a 1, its next
// bit a 2.
void count_states(const char* digits, std::int32_t count, std::uint64_t& ones,
                  std::uint64_t& twos) {
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const std::uint64_t states = states_at(digits + i);
    ones += std::uint64_t(__builtin_popcountll(states & kEachByte));
    twos += std::uint64_t(__builtin_popcountll(states & (2 * kEachByte)));
  }
  for (; i < count; ++i) {
    const unsigned state = unsigned(digits[i] - '0');
    ones += state & 1;
    twos += state >> 1;
  }
}

// The state most of a block's cells have, a tie going to the lowest. The
// states come in no order a branch could learn, so it is chosen without one
// (row "Fitted picture of a switching grid").
unsigned most_common(std::uint64_t ones, std::uint64_t twos, std::uint64_t cells) {
  const std::uint64_t zeros = cells - ones - twos;
  const unsigned over_zeros = unsigned(ones > zeros);
  const unsigned over_both = unsigned(twos > std::max(ones, zeros));
  return over_zeros + over_both * (2 - over_zeros);
}

// A column's byte of nibbles as a sum of its 1s in the low byte and its 2s in
// the high one, which the columns of a narrow block, at most 225 of each,
// add to without a carry.
struct ColumnSums {
  std::uint16_t of[256];
  constexpr ColumnSums() : of() {
    for (unsigned byte = 0; byte < 256; ++byte)
      of[byte] = std::uint16_t((byte & 0xf) | (byte >> 4) << 8);
  }
  constexpr std::uint16_t operator[](std::uint8_t byte) const { return of[byte]; }
};
constexpr ColumnSums kColumnSum;

}  // namespace

std::int32_t cells_per_pixel(std::int32_t n, std::uint32_t fit) {
  if (fit == 0 || std::uint32_t(n) <= fit) return 1;
  return std::int32_t((std::uint64_t(n) + fit - 1) / fit);
}

BlockStates::BlockStates(std::int32_t n, std::int32_t cells_a_side)
    : n_(n),
      cells_a_side_(cells_a_side),
      pixels_(std::int32_t((std::int64_t(n) + cells_a_side - 1) / cells_a_side)) {
  if (cells_a_side < kNarrowest) {
    columns_.resize((std::size_t(n) + 7) / 8);
    whole_block_states_.resize(1 << 16);
    const std::uint64_t cells = std::uint64_t(cells_a_side) * std::uint64_t(cells_a_side);
    for (unsigned sum = 0; sum < whole_block_states_.size(); ++sum)
      if ((sum & 0xff) + (sum >> 8) <= cells)
        whole_block_states_[sum] = std::uint8_t(most_common(sum & 0xff, sum >> 8, cells));
  } else {
    ones_.resize(std::size_t(pixels_));
    twos_.resize(std::size_t(pixels_));
  }
}

bool BlockStates::add_line(const char* digits) {
  const std::int32_t whole_words = n_ / 8;
  // The last cells as a word of their own, zeros after them.
  char last[8] = {'0', '0', '0', '0', '0', '0', '0', '0'};
  std::memcpy(last, digits + 8 * whole_words, std::size_t(n_ % 8));
  const auto states_of = [&](std::int32_t word) {
    return states_at(word < whole_words ? digits + 8 * word : last);
  };
  const std::int32_t words = std::int32_t(columns_.empty() ? whole_words + 1 : columns_.size());
  std::uint64_t flagged = 0;
  if (columns_.empty()) {
    for (std::int32_t word = 0; word < words; ++word) flagged |= no_states(states_of(word));
    if (flagged != 0) return false;
    for (std::int32_t pixel = 0; pixel < pixels_; ++pixel) {
      const std::int32_t first = pixel * cells_a_side_;
      count_states(digits + first, std::min(cells_a_side_, n_ - first), ones_[std::size_t(pixel)],
                   twos_[std::size_t(pixel)]);
    }
    return true;
  }
  // A column's 1s in its byte's low nibble, its 2s in the high one; counted
  // as the states are checked, and of no use where a check fails.
  const auto count_word = [&](std::int32_t word, std::uint64_t states) {
    flagged |= no_states(states);
    columns_[std::size_t(word)] += (states & kEachByte) | ((states & (2 * kEachByte)) << 3);
  };
  for (std::int32_t word = 0; word < whole_words; ++word)
    count_word(word, states_at(digits + 8 * word));
  if (words > whole_words) count_word(whole_words, states_of(whole_words));
  return flagged == 0;
}

void BlockStates::add(const BlockStates& other) {
  for (std::size_t word = 0; word < columns_.size(); ++word) columns_[word] += other.columns_[word];
  for (std::size_t pixel = 0; pixel < ones_.size(); ++pixel) {
    ones_[pixel] += other.ones_[pixel];
    twos_[pixel] += other.twos_[pixel];
  }
}

void BlockStates::take_row(std::int32_t lines, std::uint8_t* pixels) {
  const std::uint64_t whole = std::uint64_t(lines) * std::uint64_t(cells_a_side_);
  const std::uint64_t last =
      std::uint64_t(lines) * std::uint64_t(n_ - (pixels_ - 1) * cells_a_side_);
  unsigned byte = 0;
  const auto put = [&](std::int32_t pixel, unsigned state) {
    byte = (byte << 2) | state;
    if (pixel % 4 == 3) pixels[pixel / 4] = std::uint8_t(byte);
  };
  const auto state_of = [&](std::int32_t pixel, std::uint64_t ones, std::uint64_t twos) {
    return most_common(ones, twos, pixel + 1 < pixels_ ? whole : last);
  };
  if (columns_.empty()) {
    for (std::int32_t pixel = 0; pixel < pixels_; ++pixel)
      put(pixel, state_of(pixel, ones_[std::size_t(pixel)], twos_[std::size_t(pixel)]));
  } else {
    // A block's 1s in the low byte of its sum of columns, its 2s in the
    // high one; a whole block's state is looked up by that sum.
    const auto columns = reinterpret_cast<const std::uint8_t*>(columns_.data());
    const bool whole_blocks = lines == cells_a_side_;
    for (std::int32_t pixel = 0; pixel < pixels_; ++pixel) {
      const std::int32_t first = pixel * cells_a_side_, end = std::min(n_, first + cells_a_side_);
      unsigned sum = 0;
      for (std::int32_t column = first; column < end; ++column) sum += kColumnSum[columns[column]];
      put(pixel, whole_blocks && end - first == cells_a_side_
                     ? unsigned(whole_block_states_[sum])
                     : state_of(pixel, sum & 0xffu, sum >> 8));
    }
  }
  if (pixels_ % 4 != 0) pixels[pixels_ / 4] = std::uint8_t(byte << (2 * (4 - pixels_ % 4)));
  clear();
}

void BlockStates::clear() {
  std::fill(columns_.begin(), columns_.end(), 0);
  std::fill(ones_.begin(), ones_.end(), 0);
  std::fill(twos_.begin(), twos_.end(), 0);
}
