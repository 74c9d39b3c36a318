// The allocations of operator new, on every thread, while a call runs: for
// the tests of what must take no memory. The test binary that includes this
// links allocations.cpp, which replaces operator new.
#pragma once

void count_allocations(bool counting);
long allocations_counted();

template <typename Call>
long allocations_during(const Call& call) {
  count_allocations(true);
  call();
  count_allocations(false);
  return allocations_counted();
}
