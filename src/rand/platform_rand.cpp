#include "platform_rand.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "glibc_rand.h"
#include "msvcrt_rand.h"
#include "std_rand.h"

namespace {

// The outputs a copy must give as std::rand() does before it is used: from
// the 31st on each depends on the generator's whole state, so these have
// gone through it some 300 times, and another C library's generator, or the
// same one seeded otherwise, differs from the first ones on. The first write
// waits for the check, which took 1.2 ms with ten times as many (rows
// "Switching, default workers, taskset -c 0, against the reserved floor").
constexpr long kChecked = 10000;
// Fewer draws than this the C library draws in less time than a copy takes
// to be made and checked, and on one thread either way.
constexpr std::uint64_t kDrawsForACopy = 100000;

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

namespace {

// The copy of this platform's rand(), told by RAND_MAX, from `start` (never
// seeded is srand(1) for either), not yet checked; null for another C
// library.
std::unique_ptr<JumpingDraws> unchecked_copy(std::uint32_t start) {
  if (RAND_MAX == 2147483647) return std::make_unique<GlibcRand>(start);
  if (RAND_MAX == 32767) return std::make_unique<MsvcrtRand>(start);
  return nullptr;
}

// Whether that copy agrees with std::rand() from the seed's start, where it
// leaves std::rand().
bool copy_agrees(Seed seed) {
  const std::uint32_t start = seed ? *seed : 1;
  if (RAND_MAX == 2147483647) return agrees_with_rand(GlibcRand(start), kChecked, seed);
  if (RAND_MAX == 32767) return agrees_with_rand(MsvcrtRand(start), kChecked, seed);
  std::srand(start);
  return false;
}

}  // namespace

PlatformDraws::PlatformDraws(std::uint64_t draws, Seed seed) : seed_(seed) {
  if (draws > kDrawsForACopy) copy_ = unchecked_copy(seed ? *seed : 1);
  if (copy_) return;
  if (seed) std::srand(unsigned(*seed));
  std_rand_ = std::make_unique<StdRand>();
  checked_ = agrees_ = true;
}

RowDraws& PlatformDraws::draws() const {
  if (std_rand_) return *std_rand_;
  return *copy_;
}

bool PlatformDraws::check() const { return !copy_ || copy_agrees(seed_); }

bool PlatformDraws::confirm(bool agrees) {
  if (checked_) return agrees_;
  checked_ = true;
  agrees_ = agrees;
  if (agrees_) return true;
  // Where each thread has a rand() of its own, the check may have run on
  // another.
  std::srand(seed_ ? *seed_ : 1u);
  std_rand_ = std::make_unique<StdRand>();
  return false;
}
