#include <sched.h>

#include <thread>

#include "machine.h"

unsigned usable_cores() {
#if defined(CPU_COUNT)
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return unsigned(CPU_COUNT(&allowed));
#endif
  // No affinity to ask for: every processor the system has.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}
