// The plain way to write the grid, for comparison: every value through the
// formatted stream, the rule as a chain of branches. Takes the same replies as
// cellgrid on standard input and writes the same Cell.txt.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <vector>

int main() {
  int n = 0, antworten = 0;
  std::cin >> n >> antworten;
  std::vector<int> cellmass(size_t(n) + 2, 3);
  std::ofstream F("Cell.txt");
  int r = 0;
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < n; ++i) {
      if (antworten == 1) {
        cellmass[i] = 0;
        r = cellmass[i];
      } else {
        cellmass[i] = std::rand() % 3;
        r = cellmass[i];
        const int a = cellmass[i], b = cellmass[i + 1], c = cellmass[i + 2];
        if (b == 0 && a != 1 && c != 1)
          r = 2;
        else if (b == 2 && a != 0 && c != 0)
          r = 1;
        else if (b == 1 && a != 2 && c != 2)
          r = 0;
      }
      F << r;
    }
    F << r << "\n";
  }
  return F ? 0 : 1;
}
