#include "kernels.h"

#include <atomic>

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
constexpr Kernels kAvx512{Set::kAvx512, 16, glibc_lanes::draw_rows_avx512,
                          msvcrt_lanes::draw_avx512, lay_out_lines_avx512};
static_assert(kAvx512.glibc_lanes <= glibc_lanes::kMostLanes &&
              kSse2.glibc_lanes <= kAvx2.glibc_lanes && kAvx2.glibc_lanes <= kAvx512.glibc_lanes);
#endif

#if defined(CELLGRID_SIMD_X86)
// The processor's own answer, in the few questions the kernels need, where
// the C library does not tell: asking the compiler's runtime instead set up
// its whole table of features at start.
const Kernels* asked_of_the_processor() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return &kScalar;
  const bool sse2 = edx & bit_SSE2;
  // The wider sets need the system to keep their registers too: the upper
  // halves for AVX2; for AVX-512 the masks and the upper halves and the
  // upper sixteen of the 512-bit registers.
  constexpr unsigned kAvxState = 0x6, kAvx512State = 0xe0;
  unsigned saved = 0;
  if ((ecx & bit_OSXSAVE) && (ecx & bit_AVX)) {
    unsigned saved_high;
    __asm__("xgetbv" : "=a"(saved), "=d"(saved_high) : "c"(0));
    (void)saved_high;
  }
  if ((saved & kAvxState) == kAvxState && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
    if ((saved & kAvx512State) == kAvx512State && (ebx & bit_AVX512F) && (ebx & bit_AVX512BW))
      return &kAvx512;
    if (ebx & bit_AVX2) return &kAvx2;
  }
  return sse2 ? &kSse2 : &kScalar;
}

// What the C library found when the program started, where it tells: each
// question of the processor itself is a trip to the host on a virtual
// machine (row "Switching, small grids, against the plain program").
const Kernels* widest_x86() {
  switch (libc_x86_widest()) {
    case 3:
      return &kAvx512;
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

std::string_view name_of(Set set) {
  switch (set) {
    case Set::kScalar:
      return "scalar";
    case Set::kSse2:
      return "sse2";
    case Set::kAvx2:
      return "avx2";
    case Set::kAvx512:
      return "avx512";
  }
  return "";
}

const Kernels* kernels_of(Set set) {
  // Each set runs where a wider one does, and the sets are in that order.
  if (int(set) > int(widest()->set)) return nullptr;
  switch (set) {
    case Set::kScalar:
      return &kScalar;
#if defined(CELLGRID_SIMD_X86)
    case Set::kSse2:
      return &kSse2;
    case Set::kAvx2:
      return &kAvx2;
    case Set::kAvx512:
      return &kAvx512;
#endif
    default:
      return nullptr;
  }
}

bool choose(Set set) {
  const Kernels* kernels = kernels_of(set);
  if (kernels) in_use.store(kernels, std::memory_order_release);
  return kernels != nullptr;
}

Asked choose_named(std::string_view name) {
  for (Set set : kSets)
    if (name == name_of(set)) return choose(set) ? Asked::kTaken : Asked::kNotHere;
  return Asked::kUnknown;
}

}  // namespace kernels
