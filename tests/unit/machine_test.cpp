// The cores the run counts are those it may run on, as taskset leaves them,
// not those of the machine.
#include "machine.h"

#include <gtest/gtest.h>
#include <sched.h>

TEST(Machine, CountsTheCoresOfItsAffinity) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  if (CPU_COUNT(&before) < 3) GTEST_SKIP() << "this process may run on fewer than three cores";
  // The first one and then two cores of those allowed, as taskset -c would
  // leave them.
  for (int wanted : {1, 2}) {
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < wanted; ++cpu)
      if (CPU_ISSET(cpu, &before)) {
        CPU_SET(cpu, &some);
        ++taken;
      }
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    const unsigned cores = usable_cores();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(cores, unsigned(wanted));
  }
}
