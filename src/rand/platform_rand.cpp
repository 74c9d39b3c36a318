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
bool agrees_with_rand(Copy copy, long count) {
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
  std::srand(1);
  return agree;
}

template bool agrees_with_rand(GlibcRand, long);
template bool agrees_with_rand(MsvcrtRand, long);

std::unique_ptr<JumpingDraws> platform_rand_copy() {
  if (RAND_MAX == 2147483647 && agrees_with_rand(GlibcRand(), kChecked))
    return std::make_unique<GlibcRand>();
  if (RAND_MAX == 32767 && agrees_with_rand(MsvcrtRand(), kChecked))
    return std::make_unique<MsvcrtRand>();
  std::srand(1);
  return nullptr;
}

std::unique_ptr<RowDraws> platform_draws(std::uint64_t draws) {
  // A small grid is drawn by the C library in less time than a copy takes
  // to be checked, and on one thread either way.
  if (draws <= std::uint64_t(kChecked)) return std::make_unique<StdRand>();
  std::unique_ptr<RowDraws> copy = platform_rand_copy();
  if (copy) return copy;
  return std::make_unique<StdRand>();
}
