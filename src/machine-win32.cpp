/*
 * Counts the set bits of the process's affinity mask.
 */
#include <windows.h>

#include <bitset>
#include <thread>

#include "machine.h"

unsigned usable_cores() {
  DWORD_PTR allowed = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &allowed, &system) && allowed != 0)
    return unsigned(std::bitset<sizeof allowed * 8>(allowed).count());
  // Also reached when the mask is zero; 0 here means unknown.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}
