// The one-thread way to the switching grid: a draw of std::rand() % 3 for
// every cell, laid out a row at a time, as cellgrid does where its copy of
// rand() does not match. Takes the count on the command line and writes the
// same Cell.txt as cellgrid.
#include <cstdlib>
#include <ostream>
#include <vector>

#include "grid.h"
#include "output_file.h"

int main(int argc, char** argv) {
  const std::int32_t n = argc > 1 ? std::int32_t(std::atol(argv[1])) : 0;
  std::vector<CellState> cellmass(row_buffer_cells(n));
  std::vector<char> line(line_buffer_chars(n));
  OutputFile file;
  if (!file.open("Cell.txt")) return 1;
  std::ostream F(&file);
  switching_fill(
      n, cellmass.data(), line.data(), [] { return CellState(unsigned(std::rand()) % 3); }, F);
  return F && file.close() ? 0 : 1;
}
