#include "glibc_lanes.h"

#include <atomic>

namespace glibc_lanes {

namespace {

std::atomic<bool> is_forced{false};
std::atomic<Kernel> forced_kernel{Kernel::kScalar};

}  // namespace

bool runs(Kernel kernel) {
  switch (kernel) {
    case Kernel::kAvx2:
#if defined(CELLGRID_LANES_AVX2)
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
    case Kernel::kSse2:
#if defined(CELLGRID_LANES_SSE2)
      __builtin_cpu_init();
      return __builtin_cpu_supports("sse2");
#else
      return false;
#endif
    case Kernel::kScalar:
      break;
  }
  return true;
}

int lanes(Kernel kernel) {
  switch (kernel) {
    case Kernel::kAvx2:
      return 8;
    case Kernel::kSse2:
      return 4;
    case Kernel::kScalar:
      break;
  }
  return 1;
}

Kernel chosen() {
  static const Kernel best = runs(Kernel::kAvx2)   ? Kernel::kAvx2
                             : runs(Kernel::kSse2) ? Kernel::kSse2
                                                   : Kernel::kScalar;
  return is_forced ? forced_kernel.load() : best;
}

void force(Kernel kernel) {
  forced_kernel = runs(kernel) ? kernel : Kernel::kScalar;
  is_forced = true;
}

bool forced() { return is_forced; }

void draw_rows(Kernel kernel, const Rows& rows) {
  switch (kernel) {
#if defined(CELLGRID_LANES_AVX2)
    case Kernel::kAvx2:
      draw_rows_avx2(rows);
      return;
#endif
#if defined(CELLGRID_LANES_SSE2)
    case Kernel::kSse2:
      draw_rows_sse2(rows);
      return;
#endif
    default:
      break;
  }
}

void jump_words(const std::uint32_t* jump, std::uint32_t* words) {
  std::uint32_t jumped[kWords];
  for (int t = 0; t < kWords; ++t, jump += kWords) {
    std::uint32_t sum = 0;
    for (int j = 0; j < kWords; ++j) sum += jump[j] * words[j];
    jumped[t] = sum;
  }
  for (int t = 0; t < kWords; ++t) words[t] = jumped[t];
}

}  // namespace glibc_lanes
