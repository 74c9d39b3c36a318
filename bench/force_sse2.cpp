// Linked into a copy of cellgrid for the benchmark: the SSE2 kernels from
// the start, as on a processor without AVX2.
#include "simd.h"

namespace {

const bool forced = (simd::force(simd::Kernel::kSse2), true);

}  // namespace
