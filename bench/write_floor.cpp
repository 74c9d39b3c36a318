// The floor of both modes: the bytes of an n-by-n grid, with the platform's
// line ends, written to Cell.txt in 1 MiB binary writes.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "line.h"

int main(int argc, char** argv) {
  const long long n = argc > 1 ? std::atoll(argv[1]) : 0;
  long long left = (long long)grid_file_bytes(std::int32_t(n));
  std::vector<char> block(1 << 20, '0');
  std::FILE* file = std::fopen("Cell.txt", "wb");
  if (!file) return 1;
  std::setvbuf(file, nullptr, _IONBF, 0);
  while (left > 0) {
    const size_t size = left < (long long)block.size() ? size_t(left) : block.size();
    if (std::fwrite(block.data(), 1, size, file) != size) return 1;
    left -= (long long)size;
  }
  return std::fclose(file) == 0 ? 0 : 1;
}
