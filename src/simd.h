// Which SIMD kernels run: SSE2, the baseline of every x86-64 and of the
// 32-bit build with -msse2, or AVX2, chosen at run time where the processor
// has it. Kernels for a wider set are built for that set alone, in files of
// their own, and called only when it is chosen.
#pragma once

namespace simd {

enum class Kernel { kScalar, kSse2, kAvx2 };

// True when this build has the kernels and this processor runs them.
bool runs(Kernel kernel);

// The widest kernels that run here, or those a test forced.
Kernel chosen();

// For tests: the kernels to use from now on, whatever the sizes they are
// given, or the scalar code where they do not run.
void force(Kernel kernel);
bool forced();

}  // namespace simd
