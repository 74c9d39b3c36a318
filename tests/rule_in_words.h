// The switching rule as the tests state it, once for all of them, apart from
// the program's own branch-free form: the oracle that every grid is checked
// against.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace in_words {

// What a position shows, from its fresh draw and the previous row's cells
// above it and above-right of it (the middle and the third cell of its
// window); a cell outside 0 to 2 is empty. A middle cell in state c switches
// to (c + 2) mod 3 unless a neighbour (the fresh draw or the third cell)
// holds (c + 1) mod 3; otherwise the position shows its own fresh draw. An
// empty middle never switches; an empty neighbour blocks nothing.
inline int shown(int fresh, int middle, int third) {
  if (middle < 0 || middle > 2) return fresh;
  const int blocker = (middle + 1) % 3;
  return fresh == blocker || third == blocker ? fresh : (middle + 2) % 3;
}

// The switching grid of n for these draws, n to a row: the window at i holds
// this row's draw at i and the previous row's at i + 1 and i + 2, and a cell
// not drawn yet, or past the row's end, is empty. Each line is its n digits,
// the last one again, and line_end.
template <typename Draw>
std::string switching_grid(int n, const std::vector<Draw>& draws,
                           std::string_view line_end = "\n") {
  std::string grid;
  for (int k = 0; k < n; ++k) {
    const auto previous = [&](int i) {
      return k > 0 && i < n ? int(draws[std::size_t(k - 1) * std::size_t(n) + std::size_t(i)]) : -1;
    };
    int written = 0;
    for (int i = 0; i < n; ++i) {
      written = shown(int(draws[std::size_t(k) * std::size_t(n) + std::size_t(i)]), previous(i + 1),
                      previous(i + 2));
      grid += char('0' + written);
    }
    grid += char('0' + written);
    grid += line_end;
  }
  return grid;
}

}  // namespace in_words
