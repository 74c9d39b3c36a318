// The allocations of operator new, on every thread, while one of these
// lives: for the tests of what must take no memory. The test binary that
// includes this links allocations.cpp, which replaces operator new.
#pragma once

class AllocationsCounted {
 public:
  AllocationsCounted();
  ~AllocationsCounted();
  AllocationsCounted(const AllocationsCounted&) = delete;
  AllocationsCounted& operator=(const AllocationsCounted&) = delete;

  long count() const;
};
