/*
 * Hands rows to the chosen SIMD kernel, and advances one generator's state by a matrix product.
 */
#include "glibc_lanes.h"

namespace glibc_lanes {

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

void draw_rows(Kernel kernel, const Rows& rows) {
#if defined(CELLGRID_SIMD_X86)
  // The scalar kernel matches neither test, so nothing is drawn for it.
  if (kernel == Kernel::kAvx2) draw_rows_avx2(rows);
  if (kernel == Kernel::kSse2) draw_rows_sse2(rows);
#else
  (void)kernel;
  (void)rows;
#endif
}

void jump_words(const std::uint32_t* jump, std::uint32_t* words) {
  // Each sum needs all the old words, so none is overwritten until the last is done.
  std::uint32_t jumped[kWords];
  for (int t = 0; t < kWords; ++t, jump += kWords) {
    std::uint32_t sum = 0;
    for (int j = 0; j < kWords; ++j) sum += jump[j] * words[j];
    jumped[t] = sum;
  }
  for (int t = 0; t < kWords; ++t) words[t] = jumped[t];
}

}  // namespace glibc_lanes
