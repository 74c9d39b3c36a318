/*
 * Detects the widest supported kernels once, on the first chosen() call; a kernel set by force()
 * overrides that result.
 */
#include "simd.h"

#include <atomic>

namespace simd {

namespace {

std::atomic<bool> is_forced{false};
std::atomic<Kernel> forced_kernel{Kernel::kScalar};

}  // namespace

bool runs(Kernel kernel) {
  switch (kernel) {
    case Kernel::kScalar:
      return true;
    case Kernel::kSse2:
    case Kernel::kAvx2:
#if defined(CELLGRID_SIMD_X86)
      // Must precede __builtin_cpu_supports when this may run before static constructors have.
      __builtin_cpu_init();
      return kernel == Kernel::kAvx2 ? __builtin_cpu_supports("avx2")
                                     : __builtin_cpu_supports("sse2");
#else
      return false;
#endif
  }
  return false;
}

Kernel chosen() {
  static const Kernel best = runs(Kernel::kAvx2)   ? Kernel::kAvx2
                             : runs(Kernel::kSse2) ? Kernel::kSse2
                                                   : Kernel::kScalar;
  return is_forced ? forced_kernel.load() : best;
}

void force(Kernel kernel) {
  // Stored before the flag, so a thread that sees is_forced set never loads the initial kScalar by
  // mistake.
  forced_kernel = runs(kernel) ? kernel : Kernel::kScalar;
  is_forced = true;
}

bool forced() { return is_forced; }

}  // namespace simd
