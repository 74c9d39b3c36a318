#include "kernels.h"

#include <atomic>

#include "glibc_lanes.h"
#include "layout_lanes.h"
#include "msvcrt_lanes.h"

namespace lanes {

namespace {

constexpr Kernels kScalar{Set::kScalar, 1, nullptr, nullptr, lay_out_lines_scalar};
#if defined(CELLGRID_SIMD_X86)
constexpr Kernels kSse2{Set::kSse2, 4, glibc_lanes::draw_rows_sse2, msvcrt_lanes::draw_sse2,
                        lay_out_lines_sse2};
constexpr Kernels kAvx2{Set::kAvx2, 8, glibc_lanes::draw_rows_avx2, msvcrt_lanes::draw_avx2,
                        lay_out_lines_avx2};
static_assert(kAvx2.glibc_lanes <= glibc_lanes::kMostLanes &&
              kSse2.glibc_lanes <= kAvx2.glibc_lanes);
#endif

const Kernels* widest() {
#if defined(CELLGRID_SIMD_X86)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return &kAvx2;
  if (__builtin_cpu_supports("sse2")) return &kSse2;
#endif
  return &kScalar;
}

std::atomic<const Kernels*> in_use{nullptr};

}  // namespace

const Kernels& chosen() {
  const Kernels* kernels = in_use.load(std::memory_order_acquire);
  if (!kernels) {
    // Every thread that gets here finds the same set.
    kernels = widest();
    in_use.store(kernels, std::memory_order_release);
  }
  return *kernels;
}

const Kernels* of(Set set) {
  const Kernels* best = widest();
  if (set == Set::kScalar) return &kScalar;
#if defined(CELLGRID_SIMD_X86)
  if (set == Set::kSse2 && best->set != Set::kScalar) return &kSse2;
  if (set == Set::kAvx2 && best->set == Set::kAvx2) return &kAvx2;
#endif
  (void)best;
  return nullptr;
}

bool use(Set set) {
  const Kernels* kernels = of(set);
  if (kernels) in_use.store(kernels, std::memory_order_release);
  return kernels != nullptr;
}

}  // namespace lanes
