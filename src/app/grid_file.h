// The grid on its way to the file: the room it needs, its buffers, the held
// file, the fill and the progress line, in the order a run takes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console.h"
#include "end_watcher.h"
#include "failure.h"
#include "line.h"

enum class Fill { kIncorrect, kZero, kSwitching };

// Where the grid goes and how its draws start.
struct GridTarget {
  std::string file = "Cell.txt";      // "-" for standard output
  std::optional<std::uint32_t> seed;  // srand(seed) first, where given
  bool progress = true;               // the progress line, at a terminal
  GridRows rows;                      // of the grid, those written: all unless asked
  // Going on from what the file holds of the grid (or of its rows) from its
  // start; or the rows written in their place in the file, all else kept;
  // or both: only the rows there that are not right are written.
  bool resume = false;
  bool in_place = false;
  // The command that goes on from where an end leaves the file, told after
  // the rows it holds; none where the run was not given by its command line.
  std::string go_on;
};

// Writes the grid of n cells to the target with the fill, or the target's
// rows of it: the bytes they have in the whole grid's file, which every rule
// of the file holds for, as for the whole. kIncorrect, for an
// incorrect choice, writes nothing: an existing file is kept, and an absent
// one created empty. Every buffer is taken before the file is opened; a
// shortfall throws std::bad_alloc with the file untouched. An end from
// outside stops it as `ends` says; the progress line is the terminal's. A
// failed write tells, after its reason, the rows the target holds, as an
// end does, and the command that goes on. Going on from a file whose first
// row is another grid's is refused, the file kept as it is.
Failure write_grid_file(const GridTarget& target, std::int32_t n, Fill fill, EndWatcher& ends,
                        Terminal& terminal);
