// The floor of both modes: the bytes of an n-by-n grid, with the platform's
// line ends, written to Cell.txt in 1 MiB binary writes; with "-" after n,
// to standard output, which where it is a pipe gets the 1 MiB buffer that
// cellgrid gives one; with "reserved", into Cell.txt whose room is taken
// first, as cellgrid takes it on Linux.
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "line.h"

int main(int argc, char** argv) {
  const long long n = argc > 1 ? std::atoll(argv[1]) : 0;
  const bool to_standard_output = argc > 2 && std::strcmp(argv[2], "-") == 0;
  const bool reserved = argc > 2 && std::strcmp(argv[2], "reserved") == 0;
  long long left = (long long)(n * (long long)line_bytes(std::int32_t(n)));
  std::vector<char> block(1 << 20, '0');
  std::FILE* file = to_standard_output ? stdout : std::fopen("Cell.txt", "wb");
  if (!file) return 1;
#if defined(F_SETPIPE_SZ)
  if (to_standard_output) fcntl(1, F_SETPIPE_SZ, 1 << 20);
#endif
#if defined(FALLOC_FL_KEEP_SIZE)
  if (reserved) fallocate(fileno(file), FALLOC_FL_KEEP_SIZE, 0, off_t(left));
#else
  (void)reserved;
#endif
  std::setvbuf(file, nullptr, _IONBF, 0);
  while (left > 0) {
    const size_t size = left < (long long)block.size() ? size_t(left) : block.size();
    if (std::fwrite(block.data(), 1, size, file) != size) return 1;
    left -= (long long)size;
  }
  return std::fclose(file) == 0 ? 0 : 1;
}
