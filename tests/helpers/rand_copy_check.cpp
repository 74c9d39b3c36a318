// Checks, on the platform it is built for, that the copy of this platform's
// rand() equals std::rand() for COUNT outputs, that its jumps equal its steps,
// and that the switching grid drawn from std::rand() itself is byte for byte
// the one drawn from the copy, with each SIMD kernel that runs here. Prints
// what it found; exits 1 when they differ.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "glibc_rand.h"
#include "jump_check.h"
#include "kernels.h"
#include "memory_sink.h"
#include "msvcrt_rand.h"
#include "std_rand.h"
#include "switching_fill.h"

namespace {

std::string grid_of(RowDraws& draws, std::int32_t n) {
  MemorySink out;
  SwitchingFill fill(switching_plan(n, 4), draws);
  fill.write(out, draws);
  return out.text();
}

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
    if (!jump_agrees_with_steps(jumped, stepped, distance)) {
      std::printf("%s copy: a jump of %llu differs from its steps\n", name,
                  static_cast<unsigned long long>(distance));
      return 1;
    }
  }
  std::string kernels;
  for (kernels::Set set : kernels::kSets) {
    if (!kernels::choose(set)) continue;
    const std::string label(kernels::name_of(set));
    kernels += kernels.empty() ? label : ", " + label;
    for (std::int32_t n : {1, 7, 33, 300, 1500}) {
      std::srand(1);
      StdRand from_rand;
      Copy from_copy;
      if (grid_of(from_rand, n) != grid_of(from_copy, n)) {
        std::printf("%s copy, %s: the grid of %d drawn from std::rand() differs\n", name,
                    label.c_str(), int(n));
        return 1;
      }
    }
  }
  std::printf(
      "%s copy: %ld outputs equal rand(), jumps equal steps, grids equal std::rand()'s"
      " (kernels: %s)\n",
      name, count, kernels.c_str());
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
