#include "platform_rand.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "glibc_rand.h"
#include "msvcrt_rand.h"
#include "std_rand.h"

namespace {

// The outputs a copy must give as std::rand() does before it is used.
constexpr long kChecked = 100000;

}  // namespace

template <typename Copy>
bool agrees_with_rand(Copy copy, long count, Seed seed) {
  if (seed) std::srand(unsigned(*seed));
  bool agree = true;
  // The copy's outputs a chunk at a time: one at a time, the glibc copy
  // would move its 31 words for each.
  std::uint32_t outputs[1024];
  for (long done = 0; done < count && agree; done += 1024) {
    const std::int32_t chunk = std::int32_t(std::min<long>(1024, count - done));
    copy.outputs(outputs, chunk);
    for (std::int32_t i = 0; i < chunk && agree; ++i) agree = long(outputs[i]) == long(std::rand());
  }
  // The C standard makes srand(1) the start of the never-seeded sequence.
  std::srand(seed ? unsigned(*seed) : 1u);
  return agree;
}

template bool agrees_with_rand(GlibcRand, long, Seed);
template bool agrees_with_rand(MsvcrtRand, long, Seed);

std::unique_ptr<JumpingDraws> platform_rand_copy(Seed seed) {
  // Either copy's never-seeded start is its srand(1).
  const std::uint32_t start = seed ? *seed : 1;
  if (RAND_MAX == 2147483647 && agrees_with_rand(GlibcRand(start), kChecked, seed))
    return std::make_unique<GlibcRand>(start);
  if (RAND_MAX == 32767 && agrees_with_rand(MsvcrtRand(start), kChecked, seed))
    return std::make_unique<MsvcrtRand>(start);
  std::srand(start);
  return nullptr;
}

std::unique_ptr<RowDraws> platform_draws(std::uint64_t draws, Seed seed) {
  // A small grid is drawn by the C library in less time than a copy takes
  // to be checked, and on one thread either way.
  if (draws <= std::uint64_t(kChecked)) {
    if (seed) std::srand(unsigned(*seed));
    return std::make_unique<StdRand>();
  }
  std::unique_ptr<RowDraws> copy = platform_rand_copy(seed);
  if (copy) return copy;
  return std::make_unique<StdRand>();
}
