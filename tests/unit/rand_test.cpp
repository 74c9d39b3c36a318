#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "glibc_rand.h"
#include "jump_check.h"
#include "msvcrt_rand.h"
#include "platform_rand.h"
#include "std_rand.h"

namespace {

TEST(GlibcRand, EqualsTheRuntimesRand) {
  if (RAND_MAX != 2147483647) GTEST_SKIP() << "this C library's rand() is not glibc's";
  std::srand(1);
  GlibcRand copy;
  long first_difference = -1;
  for (long i = 0; i < 10000000 && first_difference < 0; ++i)
    if (long(copy.next()) != long(std::rand())) first_difference = i;
  EXPECT_EQ(first_difference, -1);
}

TEST(Copies, FirstOutputsAsPublished) {
  GlibcRand glibc;
  for (std::uint32_t expected : {1804289383u, 846930886u, 1681692777u, 1714636915u})
    EXPECT_EQ(glibc.next(), expected);
  MsvcrtRand msvcrt;
  for (std::uint32_t expected : {41u, 18467u, 6334u, 26500u, 19169u})
    EXPECT_EQ(msvcrt.next(), expected);
}

TEST(Copies, RowsAreTheOutputsModuloThree) {
  GlibcRand glibc, glibc_rows;
  MsvcrtRand msvcrt, msvcrt_rows;
  // Lengths around the three chains of the glibc copy's recurrence, and
  // around the chunks it draws a long row in.
  for (std::int32_t n : {1, 2, 3, 4, 5, 31, 32, 100, 4095, 4096, 4097, 9000}) {
    const std::vector<PackedState> glibc_row = next_draws(glibc_rows, n);
    const std::vector<PackedState> msvcrt_row = next_draws(msvcrt_rows, n);
    for (std::int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(glibc_row[size_t(i)], glibc.next() % 3) << "n = " << n << ", i = " << i;
      EXPECT_EQ(msvcrt_row[size_t(i)], msvcrt.next() % 3) << "n = " << n << ", i = " << i;
    }
  }
}

template <typename Copy>
void expect_jumps_equal_steps(const char* name) {
  std::vector<std::uint64_t> distances;
  for (std::uint64_t j = 0; j <= 40; ++j) distances.push_back(j);
  for (std::uint64_t j : {1000ull, 35999999ull, 36000000ull, 36000001ull, 400000000ull})
    distances.push_back(j);
  for (std::uint64_t distance : distances) {
    Copy jumped, stepped;
    // From a state past the start.
    step(jumped, 77);
    step(stepped, 77);
    // Small jumps twice, as a worker jumps the same distance again and again.
    for (int time = 0; time < (distance <= 1000 ? 2 : 1); ++time)
      EXPECT_TRUE(jump_agrees_with_steps(jumped, stepped, distance))
          << name << ": jump of " << distance << ", time " << time + 1;
  }
}

TEST(Copies, JumpsEqualSteps) {
  expect_jumps_equal_steps<GlibcRand>("glibc");
  expect_jumps_equal_steps<MsvcrtRand>("msvcrt");
}

TEST(Copies, CloneGoesOnFromTheSameDraw) {
  GlibcRand original;
  step(original, 1234);
  std::unique_ptr<JumpingDraws> copy = original.clone();
  std::vector<PackedState> from_copy(66), from_original(66);
  draw_row(*copy, from_copy.data(), 64);
  draw_row(original, from_original.data(), 64);
  EXPECT_EQ(from_copy, from_original);
}

// std::rand() % 3 itself, for another C library: the same draws as the copy.
TEST(StdRand, DrawsTheRuntimesRandModuloThree) {
  std::srand(1);
  const std::unique_ptr<PlatformDraws> copy = checked_copy();
  if (!copy) GTEST_SKIP() << "no copy of this C library's rand()";
  StdRand from_rand;
  EXPECT_EQ(from_rand.jumping(), nullptr);
  for (std::int32_t n : {1, 5, 1000})
    EXPECT_EQ(next_draws(from_rand, n), next_draws(copy->draws(), n)) << "n = " << n;
  std::srand(1);
}

TEST(RandCheck, RefusesACopyThatDisagrees) {
  // Another seed is another sequence: the check must see it.
  EXPECT_FALSE(agrees_with_rand(GlibcRand(2), 100000));
  EXPECT_FALSE(agrees_with_rand(MsvcrtRand(2), 100000));
  // The check leaves the runtime at its start, so that it can run again.
  if (RAND_MAX == 2147483647) {
    EXPECT_TRUE(agrees_with_rand(GlibcRand(), 100000));
    EXPECT_FALSE(agrees_with_rand(MsvcrtRand(), 100000));
    EXPECT_NE(checked_copy(), nullptr);
    GlibcRand copy;
    EXPECT_EQ(long(copy.next()), long(std::rand())) << "rand() is not back at its start";
  }
}

// The draws of a grid: rand() itself for a small one; for a larger one the
// copy, drawn from before it is checked, and refused by the check where
// rand() is not where the copy starts.
TEST(PlatformDraws, TheCopyOnlyOnceTheCheckAgrees) {
  std::srand(1);
  const std::unique_ptr<PlatformDraws> copy = checked_copy();
  if (!copy) GTEST_SKIP() << "no copy of this C library's rand()";
  PlatformDraws small(100000);
  EXPECT_EQ(small.draws().jumping(), nullptr);
  EXPECT_TRUE(small.confirm(small.check()));

  PlatformDraws large(100001);
  ASSERT_NE(large.draws().jumping(), nullptr);
  EXPECT_EQ(next_draws(large.draws(), 1000), next_draws(copy->draws(), 1000));
  EXPECT_TRUE(large.confirm(large.check()));
  EXPECT_NE(large.draws().jumping(), nullptr);

  // rand() one output on from the start the copy was made at.
  const std::unique_ptr<PlatformDraws> from_start = checked_copy();
  PlatformDraws refused(100001);
  std::rand();
  EXPECT_FALSE(refused.confirm(refused.check()));
  EXPECT_FALSE(refused.confirm(true)) << "the first answer stands";
  EXPECT_EQ(refused.draws().jumping(), nullptr);
  EXPECT_EQ(next_draws(refused.draws(), 1000), next_draws(from_start->draws(), 1000))
      << "rand() is not back at its start";
  std::srand(1);
}

// The check may run on another thread while this one draws from the copy;
// what confirm takes here stands, and a copy refused there leaves rand()
// drawing here from the start, where each thread has a rand() of its own
// too.
TEST(PlatformDraws, TheCheckRunsOnAnyThread) {
  std::srand(1);
  const std::unique_ptr<PlatformDraws> copy = checked_copy();
  if (!copy) GTEST_SKIP() << "no copy of this C library's rand()";
  PlatformDraws agreed(100001);
  bool agrees = false;
  std::thread([&] { agrees = agreed.check(); }).join();
  EXPECT_TRUE(agrees);
  EXPECT_TRUE(agreed.unchecked());
  EXPECT_TRUE(agreed.confirm(agrees));
  EXPECT_FALSE(agreed.unchecked());
  EXPECT_EQ(next_draws(agreed.draws(), 1000), next_draws(copy->draws(), 1000));

  const std::unique_ptr<PlatformDraws> from_start = checked_copy();
  PlatformDraws refused(100001);
  std::thread([&] {
    std::rand();
    agrees = refused.check();
  }).join();
  EXPECT_FALSE(agrees);
  EXPECT_FALSE(refused.confirm(agrees));
  EXPECT_EQ(refused.draws().jumping(), nullptr);
  EXPECT_EQ(next_draws(refused.draws(), 1000), next_draws(from_start->draws(), 1000))
      << "rand() is not at its start on this thread";
  std::srand(1);
}

}  // namespace
