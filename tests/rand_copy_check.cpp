// Checks, on the platform it is built for, that the copy of this platform's
// rand() equals std::rand() for COUNT outputs and that its jumps equal its
// steps. Prints what it found; exits 1 when they differ.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform_rand.h"

namespace {

template <typename Copy>
int check(const char* name, long count) {
  Copy copy;
  for (long i = 0; i < count; ++i) {
    const long ours = long(copy.next());
    const long theirs = long(std::rand());
    if (ours != theirs) {
      std::printf("%s copy: output %ld is %ld, rand() gives %ld\n", name, i, ours, theirs);
      return 1;
    }
  }
  for (std::uint64_t distance : {0ull, 1ull, 2ull, 30ull, 31ull, 1000ull, 36000000ull}) {
    Copy jumped, stepped;
    jumped.skip(distance);
    std::vector<PackedState> row(1 << 16), jumped_row(66), stepped_row(66);
    for (std::uint64_t left = distance; left > 0;) {
      const std::uint64_t now = left < row.size() ? left : row.size();
      stepped.draw_row(row.data(), std::int32_t(now));
      left -= now;
    }
    jumped.draw_row(jumped_row.data(), 64);
    stepped.draw_row(stepped_row.data(), 64);
    if (jumped_row != stepped_row) {
      std::printf("%s copy: a jump of %llu differs from its steps\n", name,
                  static_cast<unsigned long long>(distance));
      return 1;
    }
  }
  std::printf("%s copy: %ld outputs equal rand(), jumps equal steps\n", name, count);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000000;
  if (RAND_MAX == 2147483647) return check<GlibcRand>("glibc", count);
  if (RAND_MAX == 32767) return check<MsvcrtRand>("msvcrt", count);
  std::printf("no copy of this C library's rand()\n");
  return 1;
}
