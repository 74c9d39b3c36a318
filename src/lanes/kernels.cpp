#include "kernels.h"

#include <atomic>
#include <utility>

#if defined(CELLGRID_SIMD_X86)
#include <cpuid.h>

#include "libc_x86_features.h"
#endif

#include "glibc_lanes.h"
#include "layout_lanes.h"
#include "msvcrt_lanes.h"

namespace kernels {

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

#if defined(CELLGRID_SIMD_X86)
// The processor's own answer, in the three questions the kernels need,
// where the C library does not tell: asking the compiler's runtime instead
// set up its whole table of features at start.
const Kernels* asked_of_the_processor() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return &kScalar;
  const bool sse2 = edx & bit_SSE2;
  // AVX2 needs the system to keep the upper halves of the registers too.
  bool avx2 = false;
  if ((ecx & bit_OSXSAVE) && (ecx & bit_AVX)) {
    unsigned saved_low, saved_high;
    __asm__("xgetbv" : "=a"(saved_low), "=d"(saved_high) : "c"(0));
    (void)saved_high;
    constexpr unsigned kVectorState = 0x6;  // the SSE and the AVX registers
    if ((saved_low & kVectorState) == kVectorState &&
        __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
      avx2 = ebx & bit_AVX2;
  }
  if (avx2) return &kAvx2;
  return sse2 ? &kSse2 : &kScalar;
}

// What the C library found when the program started, where it tells: each
// question of the processor itself is a trip to the host on a virtual
// machine (row "Switching, small grids, against the plain program").
const Kernels* widest_x86() {
  switch (libc_x86_widest()) {
    case 2:
      return &kAvx2;
    case 1:
      return &kSse2;
    case 0:
      return &kScalar;
    default:
      return asked_of_the_processor();
  }
}
#endif

const Kernels* widest() {
#if defined(CELLGRID_SIMD_X86)
  return widest_x86();
#else
  return &kScalar;
#endif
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

const Kernels* kernels_of(Set set) {
  const Kernels* best = widest();
  if (set == Set::kScalar) return &kScalar;
#if defined(CELLGRID_SIMD_X86)
  if (set == Set::kSse2 && best->set != Set::kScalar) return &kSse2;
  if (set == Set::kAvx2 && best->set == Set::kAvx2) return &kAvx2;
#endif
  (void)best;
  return nullptr;
}

bool choose(Set set) {
  const Kernels* kernels = kernels_of(set);
  if (kernels) in_use.store(kernels, std::memory_order_release);
  return kernels != nullptr;
}

Asked choose_named(std::string_view name) {
  static constexpr std::pair<std::string_view, Set> kNames[] = {
      {"scalar", Set::kScalar}, {"sse2", Set::kSse2}, {"avx2", Set::kAvx2}};
  for (const auto& [named, set] : kNames)
    if (name == named) return choose(set) ? Asked::kTaken : Asked::kNotHere;
  return Asked::kUnknown;
}

}  // namespace kernels
