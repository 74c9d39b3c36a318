// The cores the run counts are those it may run on.
#include "machine.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

TEST(Machine, CountsTheCoresOfItsAffinity) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(usable_cores(), unsigned(CPU_COUNT(&before)));
  if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "this process may run on one core only";
  // One core of those allowed, as taskset -c would leave.
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned cores = usable_cores();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(cores, 1u);
  EXPECT_GT(std::thread::hardware_concurrency(), 1u);
}
