/*
 * Hands the draws to the SIMD kernel the caller names.
 */
#include "msvcrt_lanes.h"

namespace msvcrt_lanes {

std::int32_t draw(simd::Kernel kernel, std::uint32_t& state, PackedState* out, std::int32_t n) {
#if defined(CELLGRID_SIMD_X86)
  if (kernel == simd::Kernel::kAvx2) return draw_avx2(state, out, n);
  if (kernel == simd::Kernel::kSse2) return draw_sse2(state, out, n);
#else
  (void)kernel;
  (void)state;
  (void)out;
  (void)n;
#endif
  // No kernel ran: state is unchanged and all n draws remain.
  return 0;
}

}  // namespace msvcrt_lanes
