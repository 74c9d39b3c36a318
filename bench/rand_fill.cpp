// The one-thread rand() way to the switching grid: std::rand() % 3 for every
// cell, through the switching engine on the calling thread, as cellgrid does
// where its copy of rand() does not match. Takes the count on the command line
// and writes the same Cell.txt as cellgrid.
#include <cstdlib>

#include "file_sink.h"
#include "grid_file_sink.h"
#include "std_rand.h"
#include "switching_fill.h"

int main(int argc, char** argv) {
  const std::int32_t n = argc > 1 ? std::int32_t(std::atol(argv[1])) : 0;
  StdRand draws;
  SwitchingFill fill(switching_plan(n, 1), draws);
  FileSink file;
  if (!file.open("Cell.txt")) return 1;
  GridFileSink F(file);
  const bool whole = fill.write(F, draws);
  return file.close() && whole ? 0 : 1;
}
