// The cell states and the switching rule, for a cell or for a vector of
// cells: what every layer above agrees on.
#pragma once

#include <cstdint>
#include <type_traits>

using CellState = std::int32_t;

// A cell state in a byte: rows of these go many cells at a time.
using PackedState = std::uint8_t;

// A cell that has no state yet: the first row's cells ahead of the current
// position, and the two places past the end of every row. An empty middle cell
// never switches; an empty neighbour blocks nothing.
constexpr CellState kNoState = 3;

// The smaller of a and b, for cell states or, cell by cell, vectors of them.
template <typename Cells>
constexpr Cells smaller(Cells a, Cells b) {
  return a < b ? a : b;
}

// All ones where a comparison of cells holds: a scalar comparison gives a
// bool, a vector one such a mask already.
template <typename Cells, typename Holds>
constexpr Cells ones_where(Holds holds) {
  if constexpr (std::is_same_v<Holds, bool>)
    return holds ? Cells(0xff) : Cells(0);
  else
    return Cells(holds);
}

// What a position of the switching grid shows, from its fresh draw and the
// states above it and above-right of it in the previous row (the middle and
// the third cell of the window). A middle cell in state c switches to
// (c + 2) mod 3 unless a neighbour holds (c + 1) mod 3; otherwise the
// position shows its own fresh draw. For a cell state, or for a GCC vector of
// them, which takes many positions at once: so it has no branches.
template <typename Cells>
constexpr Cells shown_state(Cells fresh, Cells middle, Cells third) {
  // A draw that differs from the middle is shown: it either blocks the
  // middle or is the state the middle switches to. An empty middle always
  // differs, since no draw is empty. Where the two are equal, only the third
  // cell can block, holding the state after the draw's, and otherwise the
  // position shows the state before it: the draw plus 2, mod 3.
  // States are bytes, where x - 3 wraps above x for x below 3: so
  // smaller(x, x - 3) is x mod 3 for x below 6.
  const Cells zero{};
  const Cells after = smaller(Cells(fresh + 1), Cells(fresh - 2));
  const Cells plus = fresh == middle ? Cells(zero + 2) : zero;
  // Masked this way, SSE2 clears plus where the third cell blocks in one
  // operation.
  const Cells shown = Cells(fresh + (plus & ~ones_where<Cells>(third == after)));
  return smaller(shown, Cells(shown - 3));
}
