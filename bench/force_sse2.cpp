// Linked into a copy of cellgrid for the benchmark: the SSE2 kernels from
// the start, as on a processor without AVX2.
#include "kernels.h"

namespace {

const bool sse2_in_use = lanes::choose(lanes::Set::kSse2);

}  // namespace
